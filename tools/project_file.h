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
//   publisher = "Example Ltd"        # optional: the version record's CompanyName, Publisher
//   url = "https://example.com/"     # optional: URLInfoAbout (http:// or https://)
//   support_url = "https://..."      # optional: HelpLink (http:// or https://)
//   copyright = "(c) 2025 Example"   # optional: LegalCopyright
//   icon = "editor.ico"              # optional: the setup file's icon, an .ico file
//   side_picture = "side.png"        # optional: the wizard's picture, BMP or PNG (product_face.h)
//   file_version = "2.1.0.0"         # optional: the version record's four numbers, else from version
//   languages = ["de", "fr"]         # optional: the languages the setup speaks besides English
//                                    # (languages/*.txt); default: every built-in one
//   ask_language = false             # optional: the setup asks which language to use
//   architecture = "x64"             # "x86" (the default) or "x64": an x64 product goes into the
//                                    # 64-bit Program Files, its record into the 64-bit registry
//                                    # view; refused on 32-bit Windows
//   scope = "user"                   # "machine" (the default: for all users, administrator rights),
//                                    # "user" (the current user alone, no rights needed) or "ask"
//                                    # (the welcome page, /ALLUSERS or /CURRENTUSER choose)
//
//   [translations.de]                # optional, for a language of product.languages
//   license_file = "LIZENZ.txt"      # the licence in that language; product.license_file for the others
//   messages = "texts-de.txt"        # texts of that language changed (tools/translation_file.h)
//
//   [winget]                         # only for kestrin-pack --winget-manifest
//   license = "MIT"                  # the License field, 3 to 512 characters
//   short_description = "An editor"  # the ShortDescription field, 3 to 256 characters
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
#include <map>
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

struct ProjectLanguage {
  std::optional<std::filesystem::path> LicenseFile;
  std::optional<std::filesystem::path> MessagesFile;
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
  std::string Publisher;
  std::string Url;
  std::string SupportUrl;
  std::string Copyright;
  std::optional<std::filesystem::path> Icon;
  std::optional<std::filesystem::path> SidePicture;
  std::string FileVersion;
  std::string WingetLicense;
  std::string WingetDescription;
  std::filesystem::path Source;
  bool Compress = true;
  bool Solid = true;
  bool Encrypt = false;
  std::optional<std::vector<std::string>> Languages;  // not given: every built-in language
  bool AskLanguage = false;
  std::string Architecture = "x86";  // "x86" or "x64"
  std::string Scope = "machine";     // "machine", "user" or "ask"
  std::map<std::string, ProjectLanguage> LanguageFiles;  // [translations.<code>]
};

// Parses the project file. Throws ProjectError for syntax errors, missing or unknown fields and
// values of the wrong type.
Project LoadProject(const std::filesystem::path& projectFile);

struct PackageInput {
  PackageSettings Settings;
  std::vector<PackageSource> Sources;
};

// Refuses text that holds a bidirectional control (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069), which would change the order in which Windows shows it (in Apps & Features, the
// Start menu, Properties). Throws ProjectError naming the field.
void RefuseBidiControls(const std::string& field, std::string_view text);

// Checks every value against the package format's limits, adds the leading backslash to
// DefaultSubdir and StartMenuFolder, converts text to the package's code page, reads the licence
// and lists the source folder. Throws ProjectError naming the field or the file.
PackageInput PreparePackage(const Project& project);

}  // namespace kestrin
