// Project file fuzz target. Input: the text of a kestrin.toml. Loading it and preparing the
// package (over a small source folder made here, with no licence file, as --source and a missing
// license_file would) ends in success or a ProjectError; nothing else escapes. Every folder the
// builder accepts is one the uninstaller will remove, and only below where it belongs:
//  - the Start menu group passes the uninstaller's IsSafeGroupPath;
//  - the application-data folder is one plain folder name: not empty, not "." or ".." (also with
//    trailing dots and blanks dropped, as Windows reads it), no separator, no drive;
//  - the default subfolder has no part that is empty or climbs, as Windows reads it, no drive or
//    stream colon, and no character Windows refuses in names.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "helpers/paths.h"
#include "package/name_rule.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/project_file.h"

namespace {

namespace fs = std::filesystem;
using kestrin::fuzz::Require;

// The source folder, beside the target's program in the build tree: libFuzzer ends the process
// without running destructors, so a folder made elsewhere would be left behind. Made again on each
// start, the same for every run.
struct SourceFolder {
  SourceFolder() {
    path = fs::read_symlink("/proc/self/exe").parent_path() / "project_file_fuzz-source";
    for (const char* file : {"app.exe", "bin/tool.exe", "docs/manual.html", "\xC5\x81\xC3\xB3\x64\xC5\xBA/readme.txt"}) {
      fs::create_directories((path / file).parent_path());
      std::ofstream(path / file) << "x";
      Require(fs::exists(path / file), "cannot make the source folder");
    }
  }
  fs::path path;
};

// Each part as Windows reads it: trailing dots and blanks dropped.
bool PartsNamed(const std::string& folder) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(folder.find('\\', start), folder.size());
    std::string part = folder.substr(start, end - start);
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (part.empty()) return false;
    if (end == folder.size()) return true;
    start = end + 1;
  }
}

bool HasRefusedCharacter(const std::string& text) {
  for (char c : text)
    if (uint8_t(c) < 0x20 || std::string_view("<>:\"/|?*").find(c) != std::string_view::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const SourceFolder source;
  static kestrin::fuzz::InputFile input;
  const std::string& path = input.Write(data, size);
  kestrin::PackageInput prepared;
  try {
    kestrin::Project project = kestrin::LoadProject(path);
    project.Source = source.path;
    project.LicenseFile.reset();
    prepared = kestrin::PreparePackage(project);
  } catch (const kestrin::ProjectError&) {
    return 0;
  }
  const kestrin::PackageSettings& s = prepared.Settings;
  using kestrin::NameFault;
  Require(kestrin::CheckPath(kestrin::RemoveBackslash(s.StartMenuFolder), kestrin::PathForm::Group) == NameFault::None,
          "the uninstaller would refuse the Start menu group " + s.StartMenuFolder);
  if (!s.AppDataFolder.empty())
    Require(kestrin::CheckName(s.AppDataFolder) == NameFault::None && PartsNamed(s.AppDataFolder) &&
                !HasRefusedCharacter(s.AppDataFolder),
            "the uninstaller would refuse the application-data folder " + s.AppDataFolder);
  Require(kestrin::CheckPath(s.DefaultSubdir, kestrin::PathForm::SubFolder) == NameFault::None,
          "the rule for names refuses the default subfolder " + s.DefaultSubdir);
  Require(s.DefaultSubdir.size() > 1 && s.DefaultSubdir[0] == '\\' && PartsNamed(s.DefaultSubdir.substr(1)) &&
              !HasRefusedCharacter(s.DefaultSubdir),
          "the default subfolder is unsafe: " + s.DefaultSubdir);
  return 0;
}
