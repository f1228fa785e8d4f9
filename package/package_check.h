// The whole-package check: the CRC-32 of everything from ArchiveOffset up to the settings record,
// compared with the one the builder stored there (see package_extensions.h).
#pragma once

#include <cstdint>

#include "package/file_access.h"
#include "package/records.h"

namespace kestrin {

enum class PackageCheck {
  Passed,
  Failed,  // damaged or cut short: the bytes do not give the stored CRC, or cannot all be read
  Absent,  // a package made before the check existed
};

// packageEnd is where the package ends (PackageEnd). progress, when given, hears the percentage
// read so far, each value once, from 0 to 100, together with context. (A plain function and its
// context rather than a std::function, whose type-erasing code setup.exe would carry for one caller.)
PackageCheck CheckWholePackage(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd,
                               void (*progress)(void* context, int percent) = nullptr, void* context = nullptr);

}  // namespace kestrin
