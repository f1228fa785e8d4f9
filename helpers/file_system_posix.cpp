/*
 * Tests paths through stat, which follows symbolic links, so a link counts as its target, and
 * makes folders.
 */
#include <sys/stat.h>

#include "helpers/file_system.h"

namespace kestrin::detail {

const char kPathSeparator = '/';

bool FolderExists(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExistsNotFolder(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// False also when the folder already exists or its parent is missing.
bool CreateSingleFolder(const std::string& path) { return !path.empty() && ::mkdir(path.c_str(), 0755) == 0; }

}  // namespace kestrin::detail
