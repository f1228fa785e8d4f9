// The project file kestrin.toml and the checks that turn it into the writer's input.
//
//   [product]
//   name = "Example Editor"          # ProgramName, required
//   version = "2.1"                  # Version, at most 64 characters; default ""
//   main_exe = "editor.exe"          # MainExe, relative to the source folder; required
//   default_subdir = "Example"       # DefaultSubdir, default: the name
//   start_menu_folder = "Example"    # StartMenuFolder, default: the name
//   app_data_folder = "Example"      # AppDataFolder, default: none
//   license_file = "LICENSE.txt"     # optional; ShowLicense is set when given
//
//   [[shortcuts]]                    # up to six extra Start menu shortcuts
//   file = "docs\\manual.html"
//   caption = "Manual"
//
//   [package]
//   source = "dist"                  # the folder whose files are packed; required
//   compress = true                  # default true; false stores the files in classic blocks
//   method = "solid"                 # "solid" (LZMA groups across files, the default) or "classic"
//                                    # (each file's own blocks, as every earlier Kestrin read)
//   encrypt = false                  # default false; the password never comes from here
//
// Relative paths are taken from the project file's folder. Unknown fields are refused, so a
// misspelt field name does not pass silently.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/package_writer.h"

namespace kestrin {

// A project file or a value in it is wrong; the message begins with the field's name.
class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProjectShortcut {
  std::string File;
  std::string Caption;
};

// The project as written, in UTF-8, with paths resolved against the project file's folder.
struct Project {
  std::string Name;
  std::string Version;
  std::string MainExe;
  std::optional<std::string> DefaultSubdir;
  std::optional<std::string> StartMenuFolder;
  std::string AppDataFolder;
  std::vector<ProjectShortcut> Shortcuts;
  std::optional<std::filesystem::path> LicenseFile;
  std::filesystem::path Source;
  bool Compress = true;
  bool Solid = true;
  bool Encrypt = false;
};

// Parses the project file. Throws ProjectError for syntax errors, missing or unknown fields and
// values of the wrong type.
Project LoadProject(const std::filesystem::path& projectFile);

struct PackageInput {
  PackageSettings Settings;
  std::vector<PackageSource> Sources;
};

// Checks every value against the package format's limits, adds the leading backslash to
// DefaultSubdir and StartMenuFolder, converts text to the package's code page, reads the licence
// and lists the source folder. Throws ProjectError naming the field or the file.
PackageInput PreparePackage(const Project& project);

}  // namespace kestrin
