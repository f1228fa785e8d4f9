// The places of an installation for all users or for the current user alone: the run again with
// administrator rights that an installation for all users needs, and the per-user uninstaller's
// removal of itself. Used by the setup run (run/setup_run.h).
#pragma once

#include <string>

#include "helpers/setup_switches.h"
#include "package/package_text.h"

namespace kestrin {

// The run needs administrator rights it does not have: runs this program again with them, with
// "-raised " (kRaisedMarker) before its own arguments, waits for it, and returns its exit code. A
// raised run installs for all users. Windows asks the user first. Not asked, kExitNoRights: when
// this run was raised already (raised), or when no one watches (unattended) and the user could
// only be raised with a password. The user refusing the question is kExitCancelled.
int RunRaised(bool unattended, bool raised);

// Whether the running program is the own uninstaller of a per-user installation in folder (the
// record's): kestrun.exe in that folder, which is not the Windows folder. Only that copy removes
// itself once the installation is gone; the shared one in the Windows folder, which every product
// installed for all users relies on, never does, whichever record it was given.
bool RunsOwnUninstaller(const std::string& folder);

// A per-user installation removed by another copy (the one in the Windows folder, given the
// recorded arguments): its own kestrun.exe in folder does not run, and goes now, with the folder
// when empty and no protected folder. Nothing in the Windows folder goes.
void RemoveIdleUninstaller(const std::string& folder);

// The per-user uninstaller lies in the installed folder, which it cannot delete while it runs: a
// copy of it in the temporary folder, started as "-rm <path>", waits until this program has ended,
// then deletes it and the folder when empty. The copy is opened to be deleted when its last
// handle, which it inherits, closes: when it ends.
void RemoveUninstallerLater();
// The copy's work: path must name a kestrun.exe outside the Windows folder; false when it does not,
// and nothing is deleted. The folder goes when empty, unless it is a protected folder (the user's
// Documents, a drive's root, ...), which the product's own folder never is. Cuts path to its folder.
bool RemoveUninstaller(wchar_t* path);

}  // namespace kestrin
