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

// The all-users Start menu as Explorer records it; when that is missing or empty, the Windows
// folder followed by "Start Menu\".
Result GetCommonStartMenu();

// The machine's Program Files folder as recorded under HKEY_LOCAL_MACHINE, or "c:\Program Files"
// when the key cannot be opened with full access or has no such value.
Result GetProgramFilesDir();

}  // namespace kestrin
