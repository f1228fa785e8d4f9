// Files in use: before a run replaces or removes a product's files, which programs hold them
// open, asked of the Restart Manager (RmStartSession, RmRegisterResources, RmGetList), and which
// of the files cannot be moved now (opened for deleting, as a move needs: a program that did not
// share the file for deleting holds it). The answer to that question closes the applications
// (RmShutdown, which asks them to close and never ends one by force, so no one's unsaved work is
// lost), looks again, or cancels the run. What is still held afterwards is moved or deleted when
// Windows restarts (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT, which the Session Manager's
// PendingFileRenameOperations records for the whole machine). Windows only.
//
// The Restart Manager's DLL is no system DLL that Windows always takes from its own folder: it is
// loaded by its full path in the system folder, and only when files are looked at, so that a DLL
// of its name beside setup.exe (in a Downloads folder) is never loaded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin {

// The message box's buttons: Cancel, Try Again, Continue (which closes them).
enum class InUseAnswer : uint8_t { Cancel = IDCANCEL, Retry = IDTRYAGAIN, Close = IDCONTINUE };

// Who decides about files in use: the wizard asks the user; a silent run closes the applications
// with /CLOSEAPPLICATIONS and cancels without it.
class InUseQuestion {
 public:
  // holders: the applications that hold files, one a line, or else the files themselves.
  virtual InUseAnswer AskInUse(const std::string& holders) = 0;

 protected:
  ~InUseQuestion() = default;
};

class FilesInUse {
 public:
  FilesInUse() = default;
  FilesInUse(const FilesInUse&) = delete;
  FilesInUse& operator=(const FilesInUse&) = delete;
  ~FilesInUse();
  // While any of the files names (below base, which ends in a backslash) is held, asks question;
  // Close closes the applications found and goes on. False when the answer is Cancel. Each holder
  // found is logged.
  bool Settle(const std::string& base, const std::vector<std::string>& names, InUseQuestion& question);
  // Starts the applications that Close ended again, those that registered with Windows for it.
  void RestartClosed();

 private:
  std::string Holders(const std::string& base, const std::vector<std::string>& names);
  DWORD session_ = 0;
  bool open_ = false, closed_ = false;
};

// Moves from to to when Windows next restarts, or deletes from then when to is ""; logged. False
// when it cannot be scheduled (the machine's record of such moves needs administrator rights).
bool MoveAtRestart(const std::string& from, const std::string& to);

// A failed move or deletion that another program's hold on the file explains.
inline bool IsInUseError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

}  // namespace kestrin
