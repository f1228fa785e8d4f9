/*
 * Answers each folder question at call time, the Windows folder from the system and the others
 * from the registry. For the Start menu and Program Files, the scope's per-user flag picks the
 * value read and the fallback.
 */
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

Result GetCommonStartMenu(const InstallScope& scope) {
  // The user's own is named as the all-users one without "Common ".
  Result folder = ReadRecordString(scope, kShellFolders, &"Common Start Menu"[scope.perUser ? 7 : 0]);
  // A failed read goes back with its error; only an empty value read without error reaches the
  // fallback below.
  if (!folder.value.empty() || !folder.ok()) return folder;
  return {AddBackslash(GetWindowsDir()) + "Start Menu\\", ""};
}

Result GetProgramFilesDir(const InstallScope& scope) {
  const bool user = scope.perUser;
  Result folder = ReadRecordString(scope, user ? kShellFolders : "Software\\Microsoft\\Windows\\CurrentVersion",
                                   user ? "Local AppData" : "ProgramFilesDir", user ? "" : "c:\\Program Files");
  // Appending to an empty value would give "\Programs", a path at the root of the current drive.
  if (user && !folder.value.empty()) folder.value += "\\Programs";
  return folder;
}

}  // namespace kestrin
