/*
 * Tests paths and makes folders through the wide Windows calls, one attribute bit telling folder
 * from file.
 */
#include <windows.h>

#include "helpers/file_system.h"
#include "package/wide_text.h"

namespace kestrin::detail {

const char kPathSeparator = '\\';

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
// as a folder.
bool FolderExists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExistsNotFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateSingleFolder(const std::string& path) { return CreateDirectoryW(Widen(path).c_str(), nullptr) != 0; }

}  // namespace kestrin::detail
