// Names of the files and folders an install package carries, as UTF-8 (see package_text.h).
#pragma once

#include <string_view>

namespace kestrin {

// True when name, one path component, opens a Windows device instead of a file: CON, PRN, AUX,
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

}  // namespace kestrin
