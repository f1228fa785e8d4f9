// Start-up of installing, shared by the wizard and the silent run: the settings record at the end
// of the program's own file and the licence text before it. No window is involved.
#pragma once

#include <memory>
#include <string>

#include "package/cipher.h"
#include "package/file_access.h"
#include "package/package_check.h"
#include "package/package_text.h"
#include "package/records.h"
#include "platform/result.h"

namespace kestrin {

enum class PackageStatus {
  Loaded,
  Unreadable,  // the program's own file cannot be opened, or is shorter than a settings record
  NoPackage,   // the settings record lacks its marker: "No install files attached!"
  Damaged,     // a package marked UTF-8 whose settings or licence text is not: "The install package could not be read."
  CheckFailed, // the whole-package check failed: "The installer is damaged or incomplete. ..."
};

// The whole-package check (package/package_check.h), with or without a window showing its
// progress.
using WholePackageCheck = PackageCheck (*)(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd);

// Opens the running program's file on file (left open when Loaded) and reads info, runs check on
// the package before any value of info is used (it covers the settings record too), then reads
// info's texts and the licence, decoded to UTF-8 once here (see package/package_text.h); a licence
// that cannot be read clears info.ShowLicense. packageEnd becomes where the package ends (before a
// signature appended to the file).
PackageStatus LoadSetupPackage(PackageFileHandle& file, TInstallInfo& info, InstallTexts& texts,
                               std::string& licenseText, int64_t& packageEnd, WholePackageCheck check);

// The package's archive header; false when it cannot be read.
bool ReadArchiveHeader(PackageFileHandle& file, const TInstallInfo& info, TArchiveHeader& header);

// Keys a cipher with password for an encrypted package. False when the password cannot be one
// (1 to 56 bytes) or the package's password check refuses it; a package without the check cannot
// tell a wrong password before its first file.
bool KeyPackagePassword(const TArchiveHeader& header, const std::string& password,
                        std::unique_ptr<CipherContext>& cipher);

// The password of an unattended run: the content of passwordFile without trailing line breaks
// when one is named, else the environment variable KESTRIN_PASSWORD. Fails, saying why, when there
// is none or the file cannot be read.
Result UnattendedPassword(const std::string& passwordFile);

}  // namespace kestrin
