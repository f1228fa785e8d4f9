// For whom a run installs or uninstalls, and where its record lies: for all users (below
// HKEY_LOCAL_MACHINE, the uninstaller in the Windows folder) or for the current user alone (below
// HKEY_CURRENT_USER, the record, shortcuts and uninstaller the user's own), and in which registry
// view (an x64 product's record in the 64-bit one). The setup run chooses it (run/setup_run.h) and
// hands it to everything that reads or writes the record, its places and its journal. Windows only.
#pragma once

#include <windows.h>

#include "platform/registry_ini.h"

namespace kestrin {

struct InstallScope {
  bool perUser = false;
  REGSAM view = KEY_WOW64_32KEY;  // KEY_WOW64_64KEY for an x64 product's record

  // The registry root of the record, and its name as the log writes it.
  HKEY RecordRoot() const { return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
  const char* RootName() const { return perUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\"; }
  // The view of keys below root (platform/registry_ini.h).
  REGSAM ViewOf(HKEY root) const { return RegistryViewOf(root, view); }
};

}  // namespace kestrin
