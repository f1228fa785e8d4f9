// The winget manifest of a setup file: the three files of a multi-file manifest of schema version
// 1.10.0 (version, installer, default locale), which winget and the community repository read.
//
//   <id>.yaml                the version manifest: PackageIdentifier, PackageVersion, DefaultLocale
//   <id>.installer.yaml      the setup file: InstallerType nullsoft (Kestrin's /S and /D= follow
//                            NSIS's contract), Scope machine, the architecture of the setup
//                            program, the URL and SHA-256 of the final (signed) file, ProductCode =
//                            the Uninstall key's name (the product name), AppsAndFeaturesEntries,
//                            the log switch, ElevationRequirement elevatesSelf (its manifest asks
//                            for administrator rights), ExpectedReturnCodes for the exit codes winget
//                            has a response for
//   <id>.locale.en-US.yaml   Publisher, PackageName, License, ShortDescription and the links
//
// Every text is written as a double-quoted YAML string, so no value can be read as another type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/project_file.h"

namespace kestrin {

inline constexpr char kWingetManifestVersion[] = "1.10.0";

struct WingetInput {
  std::string Identifier;     // --winget-id, "Publisher.Product"
  std::string InstallerUrl;   // --winget-url
  std::string Sha256;         // of the final setup file
  std::string Architecture;   // x86, x64 or arm64, from the stub's machine
};

// The architecture winget names for the program's machine (i386: x86, AMD64: x64, ARM64: arm64).
// Throws ProjectError for any other or a file that is no program.
std::string WingetArchitecture(const std::vector<uint8_t>& program);

// Checks what the manifest needs (the id's form, the URL, product.version, product.publisher,
// winget.license, winget.short_description). Throws ProjectError naming the field or option.
void CheckWingetInput(const Project& project, const WingetInput& input);

// Writes the three files into folder (made when missing) and returns their paths. Throws
// std::runtime_error when a file cannot be written.
std::vector<std::filesystem::path> WriteWingetManifest(const std::filesystem::path& folder, const Project& project,
                                                       const WingetInput& input);

}  // namespace kestrin
