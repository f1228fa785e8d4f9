// The one rule for names: whether a name may be written, removed or installed into, for every use
// the programs have for one: a package entry's file name and folder, the destination folder, the
// Start menu group, the application-data folder, a line of the list of installed files and a
// shortcut's caption. Portable; names are UTF-8, and paths separate names by '\' alone: a '/',
// which Windows takes as a separator too, is refused inside a name.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrin {

// Why a name may not be used; None when it may.
enum class NameFault : uint8_t {
  None,
  Empty,          // no name at all, or an empty part of a path ("a\\b")
  DotName,        // "." or "..": the folder itself or its parent
  Lookalike,      // a character that stands for '/', '\' or ':', or only dots and their look-alikes
  TrailingDot,    // ends in a dot or a blank, which Windows drops: "... " would be ".."
  Separator,      // '\' or '/' inside one name
  Colon,          // a drive letter or a stream name
  Invalid,        // a control character (C0 or C1, NUL among them) or one of < > " | ? *
  Device,         // a device name, see IsReservedDeviceName
};

// One name: a file name, one folder of a path, a caption, the application-data folder.
NameFault CheckName(std::string_view name);

// The two parts of CheckName that need tables. True when name, one path component, opens a Windows device instead of a file: CON, PRN, AUX,
// NUL, COM1..COM9, LPT1..LPT9, CONIN$ or CONOUT$, in any letter case, alone or with an extension
// ("nul.txt", "LPT1.tar.gz"), and with the trailing dots and spaces Windows drops ("NUL ", "nul.").
// COM and LPT take the superscript digits one, two and three too ("COM¹"), as Windows counts
// them as digits there.
bool IsReservedDeviceName(std::string_view name);

// True when name, one path component, could be taken for a separator or for "." or "..": it holds
// a character that looks like '/', '\' or ':' or that a conversion to a narrower character set
// turns into one (fullwidth solidus U+FF0F and reverse solidus U+FF3C, fraction and division
// slash, set minus, big and small solidi, fullwidth and small colons), or it is made of nothing
// but dots, characters that normalise to dots (fullwidth and small full stop, the one- and
// two-dot leaders, the ellipsis) and spaces.
bool IsLookalikeName(std::string_view name);

// The forms of a path of several names.
enum class PathForm : uint8_t {
  SubFolder,    // a package entry's folder: "" or "\a\b" (a trailing backslash allowed)
  Group,        // a folder below a system folder: "Vendor\Product" or "\Vendor\Product", not empty
  Relative,     // below a folder: "a\b", a line of the list of installed files
  Destination,  // a full path, "C:\a\b" or "\\server\share\a", with "." and ".." resolved
};

// The first fault of a name of path, which must have the form given.
NameFault CheckPath(std::string_view path, PathForm form);

// What the fault is, for messages: "a Windows device name", ...
const char* NameFaultText(NameFault fault);

// a and b are the same but for the case of ASCII letters (the other bytes compared as they are, as
// the C library's tolower does in its default locale). One function for the rule for names and the
// lists of installed files.
bool SameAsciiText(std::string_view a, std::string_view b);

}  // namespace kestrin
