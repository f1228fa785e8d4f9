// What one installation run changes on the machine, written down before each change, so that a
// failed, cancelled or killed run can be undone and leave the machine as it found it, and a
// successful one made final.
//
// Files are never written in place: the engine writes a temporary file beside the target and
// PlaceFile puts it there once it is complete and checked. A file that was already there is moved
// aside under a temporary name and kept until the run ends: Commit deletes it, Rollback puts it
// back. Folders are created through ForceFolder, which notes each one it makes; Rollback removes
// them again, deepest first, each only when empty. Registry values are saved before they are
// overwritten.
//
// The journal is on disk. Every step is noted in the file kJournalName in the installed folder
// before the step is taken; the notes are flushed to the disk before each step that changes what
// was there before the run, and at the commit point (install_journal.cpp says why there). The file is found through the product's key
// below the record's root, Software\Kestrin\Journals\<product name>, whose value "Journal" names
// it; its value "Folders" names the folders the run makes before the file can exist (a fresh
// installation's folder and its missing parents). The key is written before anything else and is
// the last thing to go, so a run killed at any point leaves it, and the next run of setup or of
// the uninstaller for the product (which holds the product's lock) finds it before writing:
// RecoverUnfinishedRun rolls the killed run back, or, when the run had reached its commit point,
// finishes it. Windows only; used by one thread at a time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/install_scope.h"
#include "package/file_access.h"

namespace kestrin {

inline constexpr char kJournalName[] = "kestrin-journal.dat";

class InstallJournal {
 public:
  // The journal of a run for whom scope says: its key lies below the scope's record root, in its
  // registry view, where the run's registry values lie too.
  explicit InstallJournal(const InstallScope& scope = {}) : scope_(scope) {}
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;
  ~InstallJournal();

  // Starts the journal of a run of the product programName into folder: the product's key first,
  // then folder and its missing parents, then the journal file in it. False when any of them
  // cannot be written; what was made is undone by Rollback then. Without Begin (tests of single
  // steps) the journal is kept in memory only.
  bool Begin(const std::string& programName, const std::string& folder);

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
  // Saves a registry value (or that it, or its key, is missing) before the run writes it. False
  // when the note cannot be written.
  bool SaveRegistryValue(HKEY root, const std::string& keyPath, const std::string& valueName);

  // The last step of a run that succeeds: the files waiting beside files in use are moved into
  // place when Windows restarts. False when that cannot be scheduled; the run fails then, and
  // Rollback deletes them, so what was scheduled moves nothing.
  bool SchedulePending();
  // The run succeeded: notes the commit point, then makes the run final. Moves pending for the
  // restart that an earlier run scheduled for the files this run wrote are taken back (a restart
  // never undoes this run); the files moved aside are deleted (one still in use, a running program
  // that was replaced, is deleted when Windows restarts); upgrading, the earlier version's files
  // that this one does not carry (dropped, below the Begin folder) are removed, as an uninstall
  // would remove them. Then the journal goes.
  void Commit(const InstalledFiles& dropped = {});
  // Something was scheduled for the next restart.
  bool RestartNeeded = false;
  // The run failed or was cancelled: removes the files this run placed and the folders it made,
  // puts back the files moved aside and the registry values saved, last change first. Then the
  // journal goes.
  void Rollback();

  // Files placed and folders created by this run, in order; for the list of installed files.
  std::vector<std::string> PlacedFiles() const;
  std::vector<std::string> CreatedFolders() const;

 private:
  friend bool RecoverUnfinishedRun(const std::string& programName, const InstallScope& scope);
  // One note: its kind (the letters in install_journal.cpp) and its fields.
  struct Entry {
    char kind;
    std::string path, other, data;
  };

  // Notes entry: written and flushed to the journal file when there is one, kept in memory.
  bool Note(Entry entry);
  bool MoveAside(const std::string& target, std::string& aside);
  // A temporary name in folder that names nothing now; "" when there is no free one.
  std::string FreeTempName(const std::string& folder);
  // Removes the journal: the file, then its values of the product's key, and the key when nothing
  // else is noted there. A run that succeeded drops an unfinished uninstall's note too: the
  // installation it made is the product's now.
  void End(bool committed);
  // The earlier installation's files that this run replaced, put aside, or dropped go.
  void Finish();
  void Undo();

  const InstallScope scope_;
  uint32_t nextTemp_ = GetTickCount();  // the next temporary name to try
  std::vector<Entry> entries_;
  std::string key_;       // the product's key below the record's root; "" without Begin
  std::string folder_;    // the Begin folder
  std::string path_;      // the journal file
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Finishes or rolls back what a killed run of the product programName left, before this run
// writes anything (under the product's lock), and logs which. True when there was such a run. The
// product's key lies below the record root of scope.
bool RecoverUnfinishedRun(const std::string& programName, const InstallScope& scope = {});

// An uninstall: before the first file goes, the list of installed files is noted in the product's
// key, so that an uninstall that is killed, even after the list file has gone, can be run again.
// False when it cannot be noted. EndRemoval, after the record has gone, drops the note.
bool NoteRemoval(const std::string& programName, const std::string& listText, const InstallScope& scope = {});
void EndRemoval(const std::string& programName, const InstallScope& scope = {});
// The list an unfinished uninstall noted; "" when there is none.
std::string NotedRemovalList(const std::string& programName, const InstallScope& scope = {});

// Takes back the moves for the next restart that earlier runs scheduled for the files of the
// product in folder, which a later run now writes or removes: each pending replacement of a file
// below folder (its waiting temporary file is deleted) other than those of ownTemps, and each
// pending deletion of one of written. Returns the number taken back.
std::size_t TakeBackPendingMoves(const std::string& folder, const std::vector<std::string>& written,
                                 const std::vector<std::string>& ownTemps);

// Tests only: with KESTRIN_TEST_STOP_AT in the environment, ends the process at once with exit
// code kStoppedForTest, as if it were killed there: at the Nth call when it holds a number N,
// at the first call of kind when it holds that one letter. The calls: each note of the journal
// once it is written to its file (its kind), the product's key written ('K'), and the uninstaller's steps
// (the list noted 'R', the listed files removed 'L', everything but the record removed 'E').
void StopPointForTest(char kind);
inline constexpr unsigned kStoppedForTest = 99;

}  // namespace kestrin
