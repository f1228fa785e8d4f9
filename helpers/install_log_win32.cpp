#include "helpers/install_log.h"

#include <windows.h>

#include "package/wide_text.h"

namespace kestrin {

namespace {

HANDLE gLog = INVALID_HANDLE_VALUE;

void AppendNumber(std::string& text, unsigned value, int digits) {
  std::string part(std::size_t(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value /= 10) part[std::size_t(i)] = char('0' + value % 10);
  text += part;
}

}  // namespace

bool OpenInstallLog(const std::string& path) {
  CloseInstallLog();
  gLog = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  return gLog != INVALID_HANDLE_VALUE;
}

bool InstallLogOpen() { return gLog != INVALID_HANDLE_VALUE; }

void LogLine(const std::string& text) { LogLine({std::string_view(text)}); }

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

std::string LocalTimeText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string text;
  AppendNumber(text, now.wYear, 4);
  text += '-';
  AppendNumber(text, now.wMonth, 2);
  text += '-';
  AppendNumber(text, now.wDay, 2);
  text += ' ';
  AppendNumber(text, now.wHour, 2);
  text += ':';
  AppendNumber(text, now.wMinute, 2);
  text += ':';
  AppendNumber(text, now.wSecond, 2);
  return text;
}

std::string LocalDateDigits() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string text;
  AppendNumber(text, now.wYear, 4);
  AppendNumber(text, now.wMonth, 2);
  AppendNumber(text, now.wDay, 2);
  return text;
}

}  // namespace kestrin
