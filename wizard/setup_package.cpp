/*
 * Reads what the running program carries in its own file and prepares the cipher for an encrypted
 * package. LoadSetupPackage must come first: it opens the file and fills the settings record whose
 * ArchiveOffset ReadArchiveHeader seeks to. That header then decides in KeyPackagePassword whether
 * a password, such as one from UnattendedPassword, can be checked.
 */
#include "wizard/setup_package.h"

#include <windows.h>

#include <new>

#include "package/package_end.h"
#include "package/package_extensions.h"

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
  // Unsigned, so a bad offset wraps instead of overflowing and shows up as a negative size: with
  // the package ending at 10000 and a 500-byte record, offset 9000 gives 500, offset 9800 gives
  // -300.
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

bool ReadArchiveHeader(PackageFileHandle& file, const TInstallInfo& info, TArchiveHeader& header) {
  int32_t count = sizeof header;
  return ReadBlockAt(file, &header, count, int32_t(info.ArchiveOffset)) == int32_t(sizeof header);
}

bool KeyPackagePassword(const TArchiveHeader& header, const std::string& password,
                        std::unique_ptr<CipherContext>& cipher) {
  auto keyed = std::make_unique<CipherContext>();
  if (!KeyCipherContext(*keyed, password)) return false;
  // Without a check value in the header, true means only that the key was set up, not that the
  // password is right. The caller's cipher is replaced only on success.
  if (HasPasswordCheck(header) && !PasswordCheckMatches(header, *keyed)) return false;
  cipher = std::move(keyed);
  return true;
}

bool UnattendedPassword(const std::string& passwordFile, std::string& password, std::string& error) {
  // A named file that cannot be read is an error; the environment is not tried instead.
  if (!passwordFile.empty()) {
    if (!ReadWholeFile(passwordFile, password, 4096)) {
      error = "the password file " + passwordFile + " cannot be read";
      return false;
    }
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    return true;
  }
  char value[256] = {};
  const DWORD length = GetEnvironmentVariableA("KESTRIN_PASSWORD", value, sizeof value);
  // Zero means unset or empty. A value too long returns the size needed, so at most 255 characters
  // pass.
  if (length == 0 || length >= sizeof value) {
    error = "the install package is encrypted: give its password in KESTRIN_PASSWORD or with /PASSWORDFILE=";
    return false;
  }
  password.assign(value, length);
  SecureZeroMemory(value, sizeof value);
  return true;
}

}  // namespace kestrin
