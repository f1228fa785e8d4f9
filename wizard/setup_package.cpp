#include "wizard/setup_package.h"

#include <windows.h>

#include <new>

#include "package/package_end.h"

namespace kestrin {

PackageStatus LoadSetupPackage(PackageFileHandle& file, TInstallInfo& info, std::string& licenseText,
                               int64_t& packageEnd) {
  constexpr int32_t kInstallInfoBytes = sizeof(TInstallInfo);
  char ownPath[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
  if (!OpenForRead(file, ownPath)) return PackageStatus::Unreadable;

  const int64_t fileSize = PackageEnd(file);
  packageEnd = fileSize;
  int32_t count = kInstallInfoBytes;
  if (ReadBlockAt(file, &info, count, fileSize - kInstallInfoBytes) < kInstallInfoBytes) {
    CloseQuiet(file);
    return PackageStatus::Unreadable;
  }
  if (!HasInstallMarker(info)) {
    CloseQuiet(file);
    return PackageStatus::NoPackage;
  }

  // The licence lies from LicenseOffset up to the settings record.
  const int32_t licenseOffset = int32_t(info.LicenseOffset);
  const int32_t licenseSize = int32_t(uint32_t(fileSize) - uint32_t(kInstallInfoBytes) - info.LicenseOffset);
  if (info.ShowLicense != 0) {
    bool loaded = false;
    // A licence said to lie before the file's start or beyond the settings record cannot be read.
    if (licenseOffset >= 0 && licenseSize >= 0) {
      char* buffer = new (std::nothrow) char[std::size_t(licenseSize) + 1];
      if (buffer != nullptr) {
        count = licenseSize;
        if (ReadBlockAt(file, buffer, count, licenseOffset) >= licenseSize) {
          buffer[licenseSize] = '\0';
          licenseText = buffer;  // up to the first NUL
          loaded = true;
        }
        delete[] buffer;
      }
    }
    if (!loaded) info.ShowLicense = 0;
  }
  return PackageStatus::Loaded;
}

}  // namespace kestrin
