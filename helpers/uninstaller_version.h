// The Kestrin version of an uninstaller: which installation records and uninstall switches it reads.
// setup.exe carries its own as the resource KESTRINVERSION (type RCDATA, 4 bytes, a little-endian
// number; app/setup.rc.in), so its copy kestrun.exe carries it too and a later setup reads it from
// the file without running it. kestrin-pack keeps the resource when it writes the product's face.
// An uninstaller without it was made before the number existed: it counts as the oldest, 0.
// Windows only.
#pragma once

#include <cstdint>
#include <string>

namespace kestrin {

// The number this program was built with (KESTRIN_UNINSTALLER_VERSION in the top CMakeLists.txt):
// raised whenever the installation record or the switches of uninstall commands change, so that
// an uninstaller reads every record and switch of all versions up to its own.
inline constexpr uint32_t kUninstallerVersion = KESTRIN_UNINSTALLER_VERSION;

// The version that the program file at path carries; 0 when it carries none, is no program or
// cannot be read (nothing there).
uint32_t UninstallerVersion(const std::string& path);

}  // namespace kestrin
