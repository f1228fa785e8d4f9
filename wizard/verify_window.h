// The whole-package check at start-up, with a small window "Verifying installer: N%" when it takes
// more than a moment, as users know it from other installers.
#pragma once

#include <cstdint>

#include "package/package_check.h"

namespace kestrin {

PackageCheck VerifyShowingProgress(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd);

}  // namespace kestrin
