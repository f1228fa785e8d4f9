#include "helpers/install_log.h"

#include <windows.h>

#include "package/wide_text.h"

namespace kestrin {

namespace {

HANDLE gLog = INVALID_HANDLE_VALUE;

// The local date, and the time when format asks for it, in digits with leading zeros.
std::string LocalTime(const char* format) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  wsprintfA(text, format, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace

bool OpenInstallLog(const std::string& path) {
  CloseInstallLog();
  gLog = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  return gLog != INVALID_HANDLE_VALUE;
}

bool InstallLogOpen() { return gLog != INVALID_HANDLE_VALUE; }

void LogLine(std::string_view text) { LogLine({text}); }

void LogLine(std::initializer_list<std::string_view> parts) {
  if (gLog == INVALID_HANDLE_VALUE) return;
  // The program's text is UTF-8 already, and so is the log.
  std::string line = LocalTimeText() + "  ";
  for (std::string_view part : parts) line += part;
  line += "\r\n";
  DWORD written = 0;
  WriteFile(gLog, line.data(), DWORD(line.size()), &written, nullptr);
}

void CloseInstallLog() {
  if (gLog != INVALID_HANDLE_VALUE) CloseHandle(gLog);
  gLog = INVALID_HANDLE_VALUE;
}

std::string LocalTimeText() { return LocalTime("%04u-%02u-%02u %02u:%02u:%02u"); }

std::string LocalDateDigits() { return LocalTime("%04u%02u%02u"); }

}  // namespace kestrin
