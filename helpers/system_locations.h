// Folders the installer writes into and the uninstaller cleans up. Windows only.
#pragma once

#include <string>

namespace kestrin {

// The Windows folder as the system reports it, e.g. C:\WINDOWS (a trailing backslash only for a
// drive root).
std::string GetWindowsDir();

}  // namespace kestrin
