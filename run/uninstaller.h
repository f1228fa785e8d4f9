// Uninstalling: removing the installation its record (engine/install_record.h) describes. No window is involved
// beyond the owner of the shell's own error messages.
#pragma once

#include <windows.h>

#include <string>

#include "engine/install_record.h"
#include "helpers/files_in_use.h"
#include "helpers/install_scope.h"

namespace kestrin {

enum class RemovalStatus {
  Removed,
  Refused,         // the folder is not known to be the program's own; nothing removed
  ListUnreadable,  // the list of installed files cannot be read; nothing removed
  Incomplete,      // files of the program are left; the rest of the record stays for another try
  Cancelled,       // files were in use and the question's answer was Cancel; nothing removed
};

struct RemovalOutcome {
  RemovalStatus status = RemovalStatus::Removed;
  std::string message;      // for every status but Removed
  bool folderKept = false;  // Removed, but the folder holds files that were not installed with it
  bool restartNeeded = false;  // files in use are removed when Windows restarts
  // A per-user installation was removed by its own uninstaller, which is to go when the program
  // ends (RemoveUninstallerLater).
  bool removeUninstaller = false;
};

// Removes the installation: the listed files (but those another product's list in the folder names
// too) and the folders the installation made (or, for a record without a list, the whole folder
// when it holds the main program and is no protected folder), then, when nothing of those is left,
// what it made outside the folder: its shortcuts, the Start menu group and its folders once empty,
// the application data when the product made it; then the desktop shortcut, a file association
// and the registry keys. Of a record without what it made (an earlier Kestrin's) only the main and
// the uninstall shortcut go by their names, and the group and the application data only when
// empty. Every removal passes helpers/write_gate.h: links are never followed, and no shared folder
// goes. Listed files that programs hold are first put to question.
RemovalOutcome RemoveInstallation(const InstallScope& scope, const InstallRecord& record, InUseQuestion& question);

// The finish page's text about a kept folder.
std::string KeptFolderText(const InstallRecord& record);

}  // namespace kestrin
