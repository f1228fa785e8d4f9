#include "helpers/machine_rights.h"

#include <windows.h>

#include <string>

#include "helpers/paths.h"
#include "package/wide_text.h"
#include "helpers/system_locations.h"

namespace kestrin {

namespace {

bool CanWriteKey(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// A file can be made in the folder: one of a unique name is created and removed again.
bool CanWriteFolder(const std::string& folder) {
  wchar_t path[MAX_PATH] = {};
  const WideText wide(folder);
  if (wide.empty() || wide.size() > MAX_PATH - 14 || GetTempFileNameW(wide.c_str(), L"kst", 0, path) == 0)
    return false;
  DeleteFileW(path);
  return true;
}

}  // namespace

bool HasMachineRights() {
  // Under Wine every process may write everywhere: the tests take the rights away with this
  // variable, to run as a user without them. It can only take rights away, never give them.
  if (GetEnvironmentVariableW(L"KESTRIN_TEST_NO_MACHINE_RIGHTS", nullptr, 0) != 0) return false;
  return CanWriteKey(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths") &&
         CanWriteKey(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall") && CanWriteFolder(GetWindowsDir());
}

}  // namespace kestrin
