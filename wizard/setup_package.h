// Start-up of installing, shared by the wizard and the silent run: the settings record at the end
// of the program's own file and the licence text before it. No window is involved.
#pragma once

#include <string>

#include "package/file_access.h"
#include "package/records.h"

namespace kestrin {

enum class PackageStatus {
  Loaded,
  Unreadable,  // the program's own file cannot be opened, or is shorter than a settings record
  NoPackage,   // the settings record lacks its marker: "No install files attached!"
};

// Opens the running program's file on file (left open when Loaded) and reads info and the licence;
// a licence that cannot be read clears info.ShowLicense. packageEnd becomes where the package ends
// (before a signature appended to the file).
PackageStatus LoadSetupPackage(PackageFileHandle& file, TInstallInfo& info, std::string& licenseText,
                               int64_t& packageEnd);

inline constexpr char kDamagedInstaller[] = "The installer is damaged or incomplete. Please download it again.";

}  // namespace kestrin
