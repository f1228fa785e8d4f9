// Registry routines of the uninstall road: read one text value below a fixed root, remove a whole
// key tree. Each call makes and frees its own registry object. Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "helpers/install_scope.h"
#include "platform/registry_ini.h"

namespace kestrin {

// Where the installation record lives, below the scope's root (install_scope.h): the App Paths key of the main
// executable, and the Uninstall key of the product's name.
inline constexpr char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
inline constexpr char kUninstallKey[] = "software\\microsoft\\windows\\currentversion\\uninstall\\";

// Value valueName (empty: the key's unnamed value) of keyPath below root (in view below
// HKEY_LOCAL_MACHINE), as stored and unexpanded, or defaultValue when the key cannot be opened with
// full access or lacks the value. A value of non-text type fails with "Invalid data type for
// '<valueName>'".
Result ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                          const std::string& defaultValue, REGSAM view = KEY_WOW64_32KEY);
// The same below the record's root of scope, in its view.
Result ReadRecordString(const InstallScope& scope, const std::string& keyPath, const std::string& valueName,
                        const std::string& defaultValue = "");
Result ReadClassesRootString(const std::string& keyPath, const std::string& valueName,
                                     const std::string& defaultValue);
Result ReadLocalMachineString(const std::string& keyPath, const std::string& valueName,
                                      const std::string& defaultValue);

// Removes keyPath below root with every key below it and all their values, subkeys before their
// parents; siblings and the parent stay. A missing key is no error, and whatever the user may not
// delete stays. An empty keyPath (or one of backslashes only) would name the root itself: nothing
// is deleted then. Below HKEY_LOCAL_MACHINE, in view.
void DeleteRegistryTree(HKEY root, const std::string& keyPath, REGSAM view = KEY_WOW64_32KEY);

}  // namespace kestrin
