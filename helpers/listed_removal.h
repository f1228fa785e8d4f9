// Removing what a list of installed files names (helpers/file_list.h): by the uninstaller, and by
// an upgrade for the files the earlier version installed that the new one does not carry.
// Windows only.
#pragma once

#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/write_gate.h"

namespace kestrin {

struct ListedRemoval {
  std::size_t left = 0;    // files that could neither be removed nor scheduled
  std::string firstLeft;   // the first of them
  bool scheduled = false;  // files in use are removed when Windows restarts
};

// Removes the files list names below folder, never through a link (a file reached through a
// linked folder lies elsewhere). A file that cannot be removed now (another program holds it) is
// deleted when Windows restarts. Then the folders the list names, deepest first and each only when
// empty, never a protected one (helpers/protected_folders.h). Uninstalling (listFile, the list's
// own path, given), the list goes before the folders when every file is gone or scheduled, and a
// folder that stays with files scheduled is removed at the restart as well (Windows removes it
// only when it is empty by then).
ListedRemoval RemoveListed(const std::string& folder, const InstalledFiles& list, const std::string& listFile);

// The files that other products' lists in folder name: every list there ("kestrin-uninstall*.lst")
// but the one named ownList. True when there is such a list, readable or not.
bool OtherProductsFiles(const std::string& folder, const std::string& ownList, std::vector<std::string>& theirs);

}  // namespace kestrin
