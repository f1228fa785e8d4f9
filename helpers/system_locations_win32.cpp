#include <windows.h>

#include "helpers/paths.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"

namespace kestrin {

namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

}  // namespace

std::string GetWindowsDir() {
  char buffer[512] = {};
  GetWindowsDirectoryA(buffer, sizeof buffer);
  return buffer;
}

std::string GetDesktopFolder() {
  return ReadRegistryString(HKEY_CURRENT_USER, kShellFolders, "Desktop", "");
}

std::string GetAppDataFolder() {
  return ReadRegistryString(HKEY_CURRENT_USER, kShellFolders, "AppData", "");
}

std::string GetCommonStartMenu() {
  std::string folder = ReadRegistryString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu", "");
  if (!folder.empty()) return folder;
  return AddBackslash(GetWindowsDir()) + "Start Menu\\";
}

std::string GetProgramFilesDir() {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                            "ProgramFilesDir", "c:\\Program Files");
}

}  // namespace kestrin
