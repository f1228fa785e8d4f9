// Where kestrin-extract may write an entry: below the output folder and nowhere else.
//
// An entry's SubFolder must be empty or begin with a backslash (the setup program appends it to
// the destination folder as it stands, so "docs" would become a sibling folder "Appdocs"). Its
// parts and the FileName, decoded to UTF-8 by the package's text marker, are refused when they
// could leave the folder or mean something else on some system:
//  - "." or "..", or a part ending in a dot or a space (Windows drops those, so "... " is "..");
//  - a drive letter or stream name (':'), a path separator inside the file name ('\' or '/'),
//    which also rules out absolute and network paths;
//  - a character that stands for a separator, a colon or a dot, or a name of nothing but dots and
//    their look-alikes ("\uFF0E\uFF0E"; see IsLookalikeName in package/name_rule.h);
//  - control characters (C0 and C1) and the characters Windows refuses in names (< > " | ? *);
//  - the Windows device names (CON, PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$, CONOUT$, with any
//    extension; see package/name_rule.h);
//  - an empty file name, or an empty part inside the subfolder ("\a\\b").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrin {

// Why one name (a folder part or a file name) is unsafe by the rules above, or "" when it is safe.
// The builder holds the names it writes to the same rules.
std::string UnsafeNameReason(std::string_view name);

// Why the entry is unsafe to extract, or an empty string when it is safe.
std::string UnsafeEntryReason(std::string_view subFolder, std::string_view fileName);

// The entry's path relative to the output folder, from its decoded (UTF-8) names: UTF-8 file
// names on Linux, UTF-16 on Windows. Only for entries UnsafeEntryReason accepts.
std::filesystem::path EntryRelativePath(std::string_view subFolder, std::string_view fileName);

}  // namespace kestrin
