// The setup program's exit codes, the same for installing and uninstalling, with or without the
// wizard.
#pragma once

namespace kestrin {

enum SetupExitCode : int {
  kExitSuccess = 0,
  kExitCancelled = 1,      // the user cancelled (or closed the wizard before the end)
  kExitFailed = 2,         // installing or removing failed; what was written is undone
  kExitNoPackage = 3,      // no package, a damaged package, or no installation record
  kExitBadCommandLine = 4,
  kExitNoRights = 5,       // not allowed to write the record or into the Windows folder
  kExitOtherProduct = 6,   // the main program's installation record belongs to another product
  kExitAlreadyRunning = 7, // another setup or uninstall of the same product is running
  kExitDowngrade = 8,      // a newer version is installed, and /S was given without /ALLOWDOWNGRADE
  kExitFilesInUse = 9,     // applications hold files to be replaced or removed and were not closed
  kExitRestartNeeded = 3010,  // done, but files in use are replaced or removed when Windows restarts
};

}  // namespace kestrin
