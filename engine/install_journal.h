// What one installation run has changed on the machine, so that a failed or cancelled run can be
// undone and leave the machine as it found it, and a successful one made final.
//
// Files are never written in place: the engine writes a temporary file beside the target and
// PlaceFile puts it there once it is complete and checked. A file that was already there is moved
// aside under a temporary name and kept until the run ends: Commit deletes it, Rollback puts it
// back. Folders are created through ForceFolder, which notes each one it makes; Rollback removes
// them again, deepest first, each only when empty. Registry values are saved before they are
// overwritten. Windows only; used by the engine thread alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/file_access.h"

namespace kestrin {

class InstallJournal {
 public:
  // Creates folder (no trailing backslash needed) and its missing parents, noting each folder it
  // creates. True when the folder exists at the end.
  bool ForceFolder(const std::string& folder);
  // Creates a file with a unique temporary name ("kstXXXX.tmp", four hexadecimal digits) in
  // folder, open for writing in file, and returns its path; "" when that is not possible (no such
  // folder, no rights, a path too long). Never opens a file that exists already.
  std::string CreateTempFile(const std::string& folder, PackageFileHandle& file);
  // Moves the complete file temp to target. A file already at target is moved aside first and
  // kept until the run ends. A file there that another program holds, so that it cannot be moved,
  // stays, and temp waits beside it to replace it when Windows restarts (SchedulePending). False,
  // with target unchanged, when target is a folder or either move fails; temp is left to the
  // caller then.
  bool PlaceFile(const std::string& temp, const std::string& target);
  // For files that other code writes straight to their place (shortcuts): moves an existing file
  // at target aside and notes target as this run's. False when target is a folder or cannot be
  // moved.
  bool ClaimFile(const std::string& target);
  // Saves a registry value (or that it, or its key, is missing) before the run writes it.
  void SaveRegistryValue(HKEY root, const std::string& keyPath, const std::string& valueName);

  // The last step of a run that succeeds: the files waiting beside files in use are moved into
  // place when Windows restarts. False when that cannot be scheduled; the run fails then, and
  // Rollback deletes them, so what was scheduled moves nothing.
  bool SchedulePending();
  // The run succeeded: deletes the files moved aside (one still in use, a running program that
  // was replaced, is deleted when Windows restarts) and forgets everything.
  void Commit();
  // Something was scheduled for the next restart.
  bool RestartNeeded = false;
  // The run failed or was cancelled: removes the files this run placed and the folders it made,
  // puts back the files moved aside and the registry values saved, last change first.
  void Rollback();

  // Files placed and folders created by this run, in order; for the list of installed files.
  std::vector<std::string> PlacedFiles() const;
  const std::vector<std::string>& CreatedFolders() const { return folders_; }

 private:
  struct Placed {
    std::string target;
    // Where the earlier file waits, "" when there was none; or, pending, the new file that waits
    // to replace target, untouched, when Windows restarts.
    std::string aside;
    bool pending;
  };
  struct SavedValue {
    HKEY root = nullptr;
    std::string keyPath, valueName;
    bool keyExisted = false, valueExisted = false;
    DWORD type = 0;
    std::string data;  // the value's bytes
  };

  bool MoveAside(const std::string& target, std::string& aside);

  uint32_t nextTemp_ = GetTickCount();  // the next temporary name to try
  std::vector<Placed> files_;
  std::vector<std::string> folders_;
  std::vector<SavedValue> values_;
};

}  // namespace kestrin
