// Shared by the Windows and POSIX bodies of the file routines.
#pragma once

#include <cstring>
#include <string_view>

#include "package/file_access.h"

namespace kestrin::detail {

// Copies name into the handle's 260-byte field, cut to 259 characters, and returns it.
inline const char* StoreFileName(PackageFileHandle& file, std::string_view name) {
  std::size_t length = name.size() < sizeof file.Name - 1 ? name.size() : sizeof file.Name - 1;
  std::memcpy(file.Name, name.data(), length);
  file.Name[length] = '\0';
  return file.Name;
}

inline bool CanRead(const PackageFileHandle& file) {
  return file.State == FileOpenState::Read || file.State == FileOpenState::ReadWrite;
}

inline bool CanWrite(const PackageFileHandle& file) {
  return file.State == FileOpenState::Write || file.State == FileOpenState::ReadWrite;
}

}  // namespace kestrin::detail
