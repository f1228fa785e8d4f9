#include <windows.h>

#include "helpers/paths.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

}  // namespace

std::string GetWindowsDir() {
  wchar_t buffer[512] = {};
  GetWindowsDirectoryW(buffer, 512);
  return Narrow(buffer);
}

Result GetDesktopFolder() {
  return ReadRegistryString(HKEY_CURRENT_USER, kShellFolders, "Desktop", "");
}

Result GetAppDataFolder() {
  return ReadRegistryString(HKEY_CURRENT_USER, kShellFolders, "AppData", "");
}

Result GetCommonStartMenu() {
  Result folder = ReadRegistryString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu", "");
  if (!folder.value.empty() || !folder.ok()) return folder;
  return {AddBackslash(GetWindowsDir()) + "Start Menu\\", ""};
}

Result GetProgramFilesDir() {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                            "ProgramFilesDir", "c:\\Program Files");
}

}  // namespace kestrin
