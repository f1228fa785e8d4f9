#include "run/install_place.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "helpers/machine_rights.h"
#include "helpers/protected_folders.h"
#include "helpers/registry_helpers.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"
#include "run/exit_codes.h"

namespace kestrin {

namespace {

// Copies text to the end of a buffer: the NUL it ends with, where the next text goes. The callers'
// buffers hold what they are given (paths of MAX_PATH characters, the command line).
wchar_t* Append(wchar_t* end, const wchar_t* text) {
  while ((*end = *text++) != 0) ++end;
  return end;
}

}  // namespace

int RunRaised(bool unattended, bool raised) {
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  HANDLE token;
  DWORD size;
  // (HANDLE)-1 is this process (GetCurrentProcess).
  if (OpenProcessToken(HANDLE(-1), TOKEN_QUERY, &token)) {
    GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    CloseHandle(token);
  }
  // Raised already, yet without the rights; or only a password prompt could raise an unattended run.
  if (raised || type == TokenElevationTypeFull || (unattended && type != TokenElevationTypeLimited))
    return kExitNoRights;
  static wchar_t parameters[32768];
  wchar_t file[MAX_PATH], current[MAX_PATH];
  GetModuleFileNameW(nullptr, file, MAX_PATH);
  // This run's arguments as they stand, after the program's name.
  Append(Append(parameters, L"-raised "), PathGetArgsW(GetCommandLineW()));
  // The raised run starts in this one's folder, so that relative paths (/LOG=) name the same files.
  GetFullPathNameW(L".", MAX_PATH, current, nullptr);
  SHELLEXECUTEINFOW run = {sizeof run, SEE_MASK_NOCLOSEPROCESS, nullptr, L"runas", file, parameters, current,
                           SW_SHOWNORMAL};
  if (!ShellExecuteExW(&run) || run.hProcess == nullptr)
    return GetLastError() == ERROR_CANCELLED ? kExitCancelled : kExitNoRights;
  WaitForSingleObject(run.hProcess, INFINITE);
  DWORD code = kExitFailed;
  GetExitCodeProcess(run.hProcess, &code);
  return int(code);
}

void RemoveUninstallerLater() {
  wchar_t self[MAX_PATH], temp[MAX_PATH], copy[MAX_PATH], line[MAX_PATH + 16];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (GetTempPathW(MAX_PATH, temp) == 0 || GetTempFileNameW(temp, L"kst", 0, copy) == 0) return;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  if (!CopyFileW(self, copy, FALSE) ||
      CreateFileW(copy, 0, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE,
                  nullptr) == INVALID_HANDLE_VALUE) {
    DeleteFileW(copy);
    return;
  }
  // The copy's own name is given apart: the line's first word, where a program's name stands, is
  // the marker.
  wchar_t* end = Append(Append(line, L"-rm \""), self);
  end[0] = '"';
  end[1] = 0;
  STARTUPINFOW start = {sizeof start};
  PROCESS_INFORMATION started;
  CreateProcessW(copy, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &started);
}

bool RunsOwnUninstaller(const std::string& folder) {
  const std::string own = OwnProgramPath();
  const std::size_t cut = own.rfind('\\');
  return cut != std::string::npos && SameTextIgnoringCase(own.substr(cut + 1), "kestrun.exe") &&
         SameTextIgnoringCase(NormalFolderPath(own.substr(0, cut)), NormalFolderPath(folder)) &&
         !IsWindowsFolder(folder);
}

void RemoveIdleUninstaller(const std::string& folder) {
  if (IsWindowsFolder(folder)) return;
  DeleteFileW(Widen(folder + "\\kestrun.exe").c_str());
  if (!IsProtectedFolder(folder)) RemoveDirectoryW(Widen(folder).c_str());  // only when empty
}

bool RemoveUninstaller(wchar_t* path) {
  wchar_t* name = PathFindFileNameW(path);
  if (name == path || lstrcmpiW(name, L"kestrun.exe") != 0) return false;
  name[-1] = 0;  // the folder
  const std::string folder = Narrow(path);
  if (IsWindowsFolder(folder)) return false;
  name[-1] = L'\\';
  // The uninstaller ends a moment after it started this copy.
  for (int tries = 0; tries < 300 && !DeleteFileW(path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; ++tries)
    Sleep(100);
  name[-1] = 0;
  if (!IsProtectedFolder(folder)) RemoveDirectoryW(path);  // only when empty
  return true;
}

}  // namespace kestrin
