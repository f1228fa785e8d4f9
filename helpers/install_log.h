// The log of a run, asked for with /LOG=<file>: UTF-8 text, one line per event, each after the
// local date and time. Lines come from the UI thread before and after an installation and from the
// engine thread during it, never from both at once. While no log is open every call does nothing.
// Windows only.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrin {

// Creates the file (an existing one is emptied); false when it cannot be created.
bool OpenInstallLog(const std::string& path);
bool InstallLogOpen();
// Adds a line; text is UTF-8, as every text of the program, and written as it is.
void LogLine(std::string_view text);
// Adds a line made of the parts one after the other: the call builds no text of its own.
void LogLine(std::initializer_list<std::string_view> parts);
void CloseInstallLog();

// The current local time as "YYYY-MM-DD hh:mm:ss", and the date as "YYYYMMDD".
std::string LocalTimeText();
std::string LocalDateDigits();

}  // namespace kestrin
