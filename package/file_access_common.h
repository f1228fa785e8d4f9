// Shared by the Windows and POSIX bodies of the file routines.
#pragma once

#include <cstring>
#include <string_view>

#include "package/file_access.h"
#include "package/package_text.h"

namespace kestrin::detail {

// Copies name into the handle's field and returns it, or returns nullptr when the name is longer
// than 259 characters (UTF-16 units; at most three UTF-8 bytes each): a shortened name would open
// a different file.
inline const char* StoreFileName(PackageFileHandle& file, std::string_view name) {
  if (name.size() >= sizeof file.Name || Utf16Length(name) >= 260) {
    file.Name[0] = '\0';
    return nullptr;
  }
  std::memcpy(file.Name, name.data(), name.size());
  file.Name[name.size()] = '\0';
  return file.Name;
}

inline bool CanRead(const PackageFileHandle& file) {
  return file.State == FileOpenState::Read || file.State == FileOpenState::ReadWrite;
}

inline bool CanWrite(const PackageFileHandle& file) {
  return file.State == FileOpenState::Write || file.State == FileOpenState::ReadWrite;
}

}  // namespace kestrin::detail
