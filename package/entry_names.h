// Names of the files and folders an install package carries.
#pragma once

#include <string_view>

namespace kestrin {

// True when name, one path component, opens a Windows device instead of a file: CON, PRN, AUX,
// NUL, COM1..COM9, LPT1..LPT9, CONIN$ or CONOUT$, in any letter case, alone or with an extension
// ("nul.txt", "LPT1.tar.gz"), and with the trailing dots and spaces Windows drops ("NUL ", "nul.").
// COM and LPT take the superscript digits of the package's code page, Windows-1252, too
// ("COM\xB9"), as Windows counts them as digits there.
bool IsReservedDeviceName(std::string_view name);

}  // namespace kestrin
