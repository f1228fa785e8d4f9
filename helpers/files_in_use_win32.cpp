#include "helpers/files_in_use.h"

#include <restartmanager.h>

#include "helpers/install_log.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

constexpr std::size_t kMostHolders = 12;  // the question names no more

}  // namespace

FilesInUse::~FilesInUse() {
  if (open_) RmEndSession(session_);
}

// The Restart Manager's applications, or, when it names none (Wine's only pretends to look), the
// files that cannot be opened for deleting because another program holds them.
std::string FilesInUse::Holders(const std::vector<std::string>& paths) {
  if (open_) RmEndSession(session_);
  WCHAR key[CCH_RM_SESSION_KEY + 1];
  open_ = RmStartSession(&session_, 0, key) == ERROR_SUCCESS;
  // One file at a time: the session gathers them.
  for (const std::string& path : paths) {
    const WideText name(path);
    LPCWSTR one = name.c_str();
    if (open_) RmRegisterResources(session_, 1, &one, 0, nullptr, 0, nullptr);
  }
  std::string holders;
  std::size_t count = 0;
  const auto add = [&](const std::string& holder) {
    LogLine({"In use by: ", holder});
    if (count++ < kMostHolders) holders.append(holder).append("\r\n");
  };
  // More applications than the question names are left to the files' look below.
  RM_PROCESS_INFO found[kMostHolders];
  UINT needed = 0, got = kMostHolders;
  DWORD reasons = 0;
  if (!open_ || RmGetList(session_, &needed, &got, found, &reasons) != ERROR_SUCCESS) got = 0;
  for (UINT k = 0; k < got; ++k) add(Narrow(found[k].strAppName));
  if (count != 0) return holders;
  for (const std::string& path : paths) {
    const HANDLE file = CreateFileW(Widen(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(file);
    else if (IsInUseError(GetLastError()))
      add(path);
  }
  return holders;
}

bool FilesInUse::Settle(const std::vector<std::string>& paths, InUseQuestion& question) {
  for (;;) {
    const std::string holders = Holders(paths);
    if (holders.empty()) return true;
    const InUseAnswer answer = question.AskInUse(holders);
    if (answer == InUseAnswer::Cancel) return false;
    if (answer == InUseAnswer::Close) {
      LogLine("Closing the programs that use the files");
      closed_ = open_ && RmShutdown(session_, 0, nullptr) == ERROR_SUCCESS;
      return true;
    }
  }
}

void FilesInUse::RestartClosed() {
  if (closed_) RmRestart(session_, 0, nullptr);
}

bool MoveAtRestart(const std::string& from, const std::string& to) {
  const bool scheduled = MoveFileExW(Widen(from).c_str(), to.empty() ? nullptr : Widen(to).c_str(),
                                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != 0;
  if (!scheduled)
    return false;
  if (to.empty())
    LogLine({"Removed at the next restart: ", from});
  else
    LogLine({"Replaced at the next restart: ", to, " (by ", from, ")"});
  return true;
}

}  // namespace kestrin
