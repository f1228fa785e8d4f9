#include "helpers/install_log.h"

#include <windows.h>

#include "helpers/file_list.h"
#include "helpers/paths.h"
#include "helpers/protected_folders.h"
#include "helpers/system_locations.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

HANDLE gLog = INVALID_HANDLE_VALUE;
std::string gPath;  // the log asked for, as given; "" for none
std::string gKept;  // lines waiting for the log to open

// The local date, and the time when format asks for it, in digits with leading zeros.
std::string LocalTime(const char* format) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  wsprintfA(text, format, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

// Writes the lines kept so far to the open log.
void WriteKept() {
  DWORD written = 0;
  WriteFile(gLog, gKept.data(), DWORD(gKept.size()), &written, nullptr);
  gKept.clear();
}

}  // namespace

void KeepInstallLog(const std::string& path) { gPath = path; }

Result OpenInstallLogOutside(const InstallScope& scope, const std::string& folder, const std::string& group,
                             const std::string& appData) {
  if (gPath.empty()) return {};
  // The log as a full path, a relative one taken from the current folder, as the places are.
  WideText full(MAX_PATH);
  const DWORD length = GetFullPathNameW(Widen(gPath).c_str(), MAX_PATH, full.data(), nullptr);
  // Compared in their long forms: an 8.3 spelling of a place is that place.
  const std::string log = NormalFolderPath(Narrow(full.c_str()));
  // A program or a shortcut is never a log: that refuses kestrun.exe, the product's programs and
  // its shortcuts on the desktop and wherever else they are.
  const wchar_t* type = full.c_str() + (length > 4 && length < MAX_PATH ? length - 4 : 0);
  const std::string places[] = {folder, RemoveBackslash(GetCommonStartMenu(scope).value) + "\\Programs" + group,
                                appData.empty() ? appData : AddBackslash(GetAppDataFolder().value) + appData};
  bool refused = lstrcmpiW(type, L".exe") == 0 || lstrcmpiW(type, L".lnk") == 0;
  for (const std::string& place : places) refused = refused || IsParentFolder(NormalFolderPath(place), log);
  // Opened for appending only: every line goes to the end of a file that exists, never over it.
  // Opened once: the wizard asks again for each destination tried, and refuses as often.
  if (!refused && gLog == INVALID_HANDLE_VALUE)
    gLog = CreateFileW(full.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  // Refused or not made (its folder missing, no rights), the log cannot be written there.
  if (refused || gLog == INVALID_HANDLE_VALUE) return {"", FormatText(log_refused, log)};
  WriteKept();
  return {};
}

void LogLine(std::string_view text) { LogLine({text}); }

void LogLine(std::initializer_list<std::string_view> parts) {
  if (gPath.empty()) return;
  // The program's text is UTF-8 already, and so is the log. The line waits with the others until
  // the log is open.
  gKept += LocalTimeText();
  gKept += "  ";
  for (std::string_view part : parts) gKept += part;
  gKept += "\r\n";
  if (gLog != INVALID_HANDLE_VALUE) WriteKept();
}

void CloseInstallLog() {
  if (gLog != INVALID_HANDLE_VALUE) CloseHandle(gLog);
  gLog = INVALID_HANDLE_VALUE;
  gPath.clear();
  gKept.clear();
}

std::string LocalTimeText() { return LocalTime("%04u-%02u-%02u %02u:%02u:%02u"); }

std::string LocalDateDigits() { return LocalTime("%04u%02u%02u"); }

}  // namespace kestrin
