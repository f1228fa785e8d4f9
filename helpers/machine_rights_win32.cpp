#include "helpers/machine_rights.h"

#include <windows.h>

#include <string>

#include "helpers/paths.h"
#include "helpers/system_locations.h"

namespace kestrin {

namespace {

bool CanWriteKey(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// A file can be made in the folder: one of a unique name is created and removed again.
bool CanWriteFolder(const std::string& folder) {
  char path[MAX_PATH] = {};
  if (folder.empty() || folder.size() > MAX_PATH - 14 || GetTempFileNameA(folder.c_str(), "kst", 0, path) == 0)
    return false;
  DeleteFileA(path);
  return true;
}

}  // namespace

bool HasMachineRights() {
  return CanWriteKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths") &&
         CanWriteKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall") && CanWriteFolder(GetWindowsDir());
}

}  // namespace kestrin
