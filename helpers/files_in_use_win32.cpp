#include "helpers/files_in_use.h"

#include <restartmanager.h>

#include <cstring>

#include "helpers/install_log.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

constexpr UINT kMostHolders = 12;  // the question names no more

// The Restart Manager's functions, in the order of kRestartManagerNames.
struct RestartManager {
  decltype(&RmStartSession) StartSession;
  decltype(&RmRegisterResources) RegisterResources;
  decltype(&RmGetList) GetList;
  decltype(&RmShutdown) Shutdown;
  decltype(&RmRestart) Restart;
  decltype(&RmEndSession) EndSession;
};
constexpr char kRestartManagerNames[] =
    "RmStartSession\0RmRegisterResources\0RmGetList\0RmShutdown\0RmRestart\0RmEndSession\0";

// Loaded once, when first needed, from the system folder; every function null when Windows has
// not all of them. Every other function is called only in a session that StartSession started.
RestartManager rm;

bool LoadRestartManager() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    WCHAR path[MAX_PATH + 16];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    HMODULE dll = nullptr;
    if (length != 0 && length < MAX_PATH) {
      std::memcpy(path + length, L"\\rstrtmgr.dll", sizeof L"\\rstrtmgr.dll");
      dll = LoadLibraryW(path);
    }
    auto* slot = reinterpret_cast<FARPROC*>(&rm);
    for (const char* name = kRestartManagerNames; dll != nullptr && *name != '\0'; name += std::strlen(name) + 1) {
      if ((*slot++ = GetProcAddress(dll, name)) == nullptr) {
        rm.StartSession = nullptr;
        break;
      }
    }
  }
  return rm.StartSession != nullptr;
}

}  // namespace

FilesInUse::~FilesInUse() {
  if (open_) rm.EndSession(session_);
}

// The Restart Manager's applications, or, when it names none (Wine's only pretends to look), the
// files that cannot be opened for deleting because another program holds them.
std::string FilesInUse::Holders(const std::string& base, const std::vector<std::string>& names) {
  if (open_) rm.EndSession(session_);
  WCHAR key[CCH_RM_SESSION_KEY + 1];
  open_ = LoadRestartManager() && rm.StartSession(&session_, 0, key) == ERROR_SUCCESS;
  std::string holders[2];  // the applications, the files
  UINT count[2] = {0, 0};
  const auto add = [&](int kind, const std::string& holder) {
    LogLine({"In use by: ", holder});
    if (count[kind]++ < kMostHolders) holders[kind].append(holder).append("\n");
  };
  // One file at a time: the session gathers them.
  for (const std::string& name : names) {
    const std::string path = base + name;
    const WideText wide(path);
    LPCWSTR one = wide.c_str();
    if (open_) rm.RegisterResources(session_, 1, &one, 0, nullptr, 0, nullptr);
    const HANDLE file =
        CreateFileW(one, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(file);
    else if (IsInUseError(GetLastError()))
      add(1, path);
  }
  // More applications than the question names are left unnamed.
  RM_PROCESS_INFO found[kMostHolders];
  UINT needed = 0, got = kMostHolders;
  DWORD reasons = 0;
  if (!open_ || rm.GetList(session_, &needed, &got, found, &reasons) != ERROR_SUCCESS) got = 0;
  for (UINT k = 0; k < got; ++k) add(0, Narrow(found[k].strAppName));
  return holders[count[0] == 0];
}

bool FilesInUse::Settle(const std::string& base, const std::vector<std::string>& names, InUseQuestion& question) {
  for (;;) {
    const std::string holders = Holders(base, names);
    if (holders.empty()) return true;
    const InUseAnswer answer = question.AskInUse(holders);
    if (answer == InUseAnswer::Cancel) return false;
    if (answer == InUseAnswer::Close) {
      LogLine("Closing the programs");
      closed_ = open_ && rm.Shutdown(session_, 0, nullptr) == ERROR_SUCCESS;
      return true;
    }
  }
}

void FilesInUse::RestartClosed() {
  if (closed_) rm.Restart(session_, 0, nullptr);
}

bool MoveAtRestart(const std::string& from, const std::string& to) {
  const bool removing = to.empty();
  const WideText target(to);
  if (!MoveFileExW(WideText(from).c_str(), removing ? nullptr : target.c_str(),
                   MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
    return false;
  LogLine({removing ? "Removed at the next restart: " : "Replaced at the next restart: ", removing ? from : to});
  return true;
}

}  // namespace kestrin
