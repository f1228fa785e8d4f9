// The file-system primitives under ForceDirectory and RealFileExists; one body per system.
#pragma once

#include <string>

namespace kestrin::detail {

extern const char kPathSeparator;
bool FolderExists(const std::string& path);
bool FileExistsNotFolder(const std::string& path);
bool CreateSingleFolder(const std::string& path);

}  // namespace kestrin::detail
