// Names of the shell's folders and of Windows' own below the Start menu's Programs folder and the
// user's application data ("StartUp", "Microsoft", "SendTo"...). A Start menu group or an
// application-data folder that begins with one is no product's own: the builder refuses it, the
// setup program makes no group there and the uninstaller removes no such folder, whatever the
// registry of a machine says of its shell folders. Portable.
#pragma once

#include <string_view>

namespace kestrin {

// The first folder of path (a leading backslash is passed over) is one of those names, compared
// without regard to ASCII letter case.
bool BeginsWithWindowsFolder(std::string_view path);

}  // namespace kestrin
