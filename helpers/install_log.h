// The log of a run, asked for with /LOG=<file>: UTF-8 text, one line per event, each after the
// local date and time. Lines come from the UI thread before and after an installation and from the
// engine thread during it, never from both at once.
//
// A log never destroys data: it is added to the end of an existing file, or made as a new one, and
// only once the run knows where it writes and removes files and the log lies in none of those
// places. Until then the lines are kept in memory; a run that ends before (a refused command line
// or log place, no package, no record, another run of the product) writes no log at all.
// While no log is asked for every call does nothing. Windows only.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "helpers/install_scope.h"
#include "platform/result.h"

namespace kestrin {

// Asks for the log at path (relative to the current folder); lines are kept from now on.
void KeepInstallLog(const std::string& path);
// Once the run's places are known, and once a run: opens the log asked for, adding the kept lines,
// unless it lies in folder (the destination, or the installed folder), in the Start menu group
// below Programs or the application-data folder named by group and appData, or is a program or a
// shortcut (.exe, .lnk: kestrun.exe, the product's programs, its desktop shortcut). The group lies
// in the Start menu of scope. Fails, saying why and naming the log, when it cannot be opened there;
// succeeds when it is open or none was asked for.
Result OpenInstallLogOutside(const InstallScope& scope, const std::string& folder, const std::string& group,
                             const std::string& appData);
// Adds a line; text is UTF-8, as every text of the program, and written as it is.
void LogLine(std::string_view text);
// Adds a line made of the parts one after the other: the call builds no text of its own.
void LogLine(std::initializer_list<std::string_view> parts);
// Closes the log; lines still kept are dropped.
void CloseInstallLog();

// The current local time as "YYYY-MM-DD hh:mm:ss", and the date as "YYYYMMDD".
std::string LocalTimeText();
std::string LocalDateDigits();

}  // namespace kestrin
