// Folders the installer writes into and the uninstaller cleans up. Windows only.
//
// The registry lookups return the value exactly as stored (normally without a trailing
// backslash) and do their lookup afresh on every call; none creates or checks a folder. A stored
// value of non-text type is an error the result carries.
#pragma once

#include <string>

#include "platform/registry_ini.h"

namespace kestrin {

// The Windows folder as the system reports it, e.g. C:\WINDOWS (a trailing backslash only for a
// drive root).
std::string GetWindowsDir();

// The current user's desktop and application-data folders as Explorer records them, or "".
Result GetDesktopFolder();
Result GetAppDataFolder();

// The Start menu of the installation as Explorer records it: the all-users one, or the user's own
// for a per-user installation (PerUserInstall); when that is missing or empty, the Windows folder
// followed by "Start Menu\".
Result GetCommonStartMenu();

// The machine's Program Files folder as recorded under HKEY_LOCAL_MACHINE, or "c:\Program Files"
// when the key cannot be opened with full access or has no such value. For a per-user
// installation, the user's Local AppData folder followed by "\Programs" ("" when Explorer records
// none).
Result GetProgramFilesDir();

}  // namespace kestrin
