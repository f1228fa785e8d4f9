// Shared by the Windows and POSIX bodies of the file routines.
#pragma once

#include <cstring>
#include <string_view>

#include "package/file_access.h"

namespace kestrin::detail {

// Copies name into the handle's 260-byte field and returns it, or returns nullptr when the name
// does not fit (259 characters and the NUL): a shortened name would open a different file.
inline const char* StoreFileName(PackageFileHandle& file, std::string_view name) {
  if (name.size() >= sizeof file.Name) {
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
