#include "run/setup_package.h"

#include <windows.h>

#include <cstdlib>

#include "package/package_extensions.h"
#include "package/package_reader.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

PackageStatus LoadSetupPackage(PackageFileHandle& file, TInstallInfo& info, InstallTexts& texts,
                               std::string& licenseText, int64_t& packageEnd, WholePackageCheck check) {
  constexpr int32_t kInstallInfoBytes = sizeof(TInstallInfo);
  if (!OpenForRead(file, OwnProgramPath())) return PackageStatus::Unreadable;
  // Offsets that point outside the package are found by the whole-package check next, which
  // says the download is damaged; it runs before any other value of the record is used.
  switch (ReadSettingsRecord(file, info, packageEnd)) {
    case ReadFault::NoMarker:
      CloseQuiet(file);
      return PackageStatus::NoPackage;
    case ReadFault::TooShort:
    case ReadFault::ShortRead:
      CloseQuiet(file);
      return PackageStatus::Unreadable;
    default:
      break;
  }
  if (check(file, info, packageEnd) == PackageCheck::Failed) {
    CloseQuiet(file);
    return PackageStatus::CheckFailed;
  }
  const int64_t fileSize = packageEnd;
  int32_t count = 0;
  bool damaged = !DecodeInstallTexts(info, SystemAnsiToUtf8, texts);

  // The licence lies from LicenseOffset up to the settings record.
  const int32_t licenseOffset = int32_t(info.LicenseOffset);
  const int32_t licenseSize = int32_t(uint32_t(fileSize) - uint32_t(kInstallInfoBytes) - info.LicenseOffset);
  if (info.ShowLicense != 0 && !damaged) {
    bool loaded = false;
    // A licence said to lie before the file's start or beyond the settings record cannot be read.
    if (licenseOffset >= 0 && licenseSize >= 0) {
      // From the C heap, so that a licence too large for memory is a damaged package, not the end
      // of the program.
      char* buffer = static_cast<char*>(std::malloc(std::size_t(licenseSize) + 1));
      if (buffer != nullptr) {
        count = licenseSize;
        if (ReadBlockAt(file, buffer, count, licenseOffset) >= licenseSize) {
          buffer[licenseSize] = '\0';
          // Up to the first NUL, as it always was read.
          loaded = DecodePackageText(HasUtf8TextMarker(info), buffer, SystemAnsiToUtf8, licenseText);
          damaged = !loaded;
        }
        std::free(buffer);
      }
    }
    if (!loaded) info.ShowLicense = 0;
  }
  // Text that a package marked UTF-8 does not hold in UTF-8 is damage.
  if (damaged) {
    CloseQuiet(file);
    return PackageStatus::Damaged;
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
  if (HasPasswordCheck(header) && !PasswordCheckMatches(header, *keyed)) return false;
  cipher = std::move(keyed);
  return true;
}

Result UnattendedPassword(const std::string& passwordFile) {
  Result password;
  if (!passwordFile.empty()) {
    if (!ReadWholeFile(passwordFile, password.value, 4096))
      password.error = "the password file " + passwordFile + " cannot be read";
    while (!password.value.empty() && (password.value.back() == '\n' || password.value.back() == '\r'))
      password.value.pop_back();
    return password;
  }
  // The password's bytes are its UTF-8, as kestrin-pack takes them.
  wchar_t value[256] = {};
  const DWORD length = GetEnvironmentVariableW(L"KESTRIN_PASSWORD", value, 256);
  if (length == 0 || length >= 256) {
    password.error = UiText(needs_password_unattended);
    return password;
  }
  password.value = Narrow(value, int(length));
  SecureZeroMemory(value, sizeof value);
  return password;
}

}  // namespace kestrin
