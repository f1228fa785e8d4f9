// Folders the installer writes into and the uninstaller cleans up. Windows only.
//
// The places of an installation are those of its scope (install_scope.h); without one, of an
// installation for all users in the 32-bit registry view. The registry lookups return the value exactly as stored (normally without a trailing
// backslash) and do their lookup afresh on every call; none creates or checks a folder. A stored
// value of non-text type is an error the result carries.
#pragma once

#include <string>

#include "helpers/install_scope.h"
#include "platform/registry_ini.h"

namespace kestrin {

// The Windows folder as the system reports it, e.g. C:\WINDOWS (a trailing backslash only for a
// drive root).
std::string GetWindowsDir();

// The current user's desktop and application-data folders as Explorer records them, or "".
Result GetDesktopFolder();
Result GetAppDataFolder();

// The Start menu of the installation as Explorer records it: the all-users one, or the user's own
// for a per-user installation (scope.perUser); when that is missing or empty, the Windows folder
// followed by "Start Menu\".
Result GetCommonStartMenu(const InstallScope& scope = {});

// The machine's Program Files folder as recorded under HKEY_LOCAL_MACHINE, or "c:\Program Files"
// when the key cannot be opened with full access or has no such value. For a per-user
// installation, the user's Local AppData folder followed by "\Programs" ("" when Explorer records
// none). The machine's in the scope's registry view: an x64 product's is the 64-bit one.
Result GetProgramFilesDir(const InstallScope& scope = {});

}  // namespace kestrin
