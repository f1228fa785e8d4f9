// Project file fuzz target. Input: the text of a kestrin.toml, optionally followed by a line
// "#--- texts.txt" and the content of that file, a translation file the project may name in
// [translations.<code>] messages. Both are written into a project folder beside the target's
// program that also holds a small source folder ("source"), a licence (LICENSE.txt), an icon
// (app.ico) and a side picture (side.bmp), so that relative paths find them, the translation file
// parser is reached, and the face is prepared and written into a small program as kestrin-pack
// does. Loading, preparing and the face end in success or a ProjectError; nothing else escapes.
// What the builder accepts, the setup program can install and the uninstaller will remove:
//  - the Start menu group passes the uninstaller's IsSafeGroupPath;
//  - the application-data folder is one plain folder name: not empty, not "." or ".." (also with
//    trailing dots and blanks dropped, as Windows reads it), no separator, no drive;
//  - the default subfolder has no part that is empty or climbs, as Windows reads it, no drive or
//    stream colon, and no character Windows refuses in names;
//  - the extension record, with the entries the writer adds for the languages, fits;
//  - every file fits MAX_PATH below the longest folder its scope may install into;
//  - no text shown by Windows holds a bidirectional control;
//  - the face writes into a program whose resources read back with its version record.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "helpers/paths.h"
#include "package/extension_record.h"
#include "package/name_rule.h"
#include "package/package_text.h"
#include "package/translations.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/tiny_program.h"
#include "tools/product_face.h"
#include "tools/project_file.h"

namespace {

namespace fs = std::filesystem;
using kestrin::fuzz::Require;

void WriteFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  out.close();
  Require(out.good(), "cannot write " + path.string());
}

std::string Bytes(std::initializer_list<uint32_t> values, int width) {
  std::string out;
  for (uint32_t v : values)
    for (int k = 0; k < width; ++k) out += char(v >> (8 * k));
  return out;
}

// The project folder, beside the target's program in the build tree: libFuzzer ends the process
// without running destructors, so a folder made elsewhere would be left behind. Made again on each
// start, the same for every run.
struct ProjectFolder {
  ProjectFolder() {
    path = fs::read_symlink("/proc/self/exe").parent_path() / "project_file_fuzz-project";
    for (const char* file : {"app.exe", "bin/tool.exe", "docs/manual.html", "\xC5\x81\xC3\xB3\x64\xC5\xBA/readme.txt"})
      WriteFile(path / "source" / file, "x");
    WriteFile(path / "LICENSE.txt", "Licence\n");
    // A 16 x 16 icon of one 32-bit image, and a 2 x 4 BMP of 24 bits.
    const std::string image = Bytes({40, 16, 32}, 4) + Bytes({1, 32}, 2) + std::string(16 * 16 * 4 + 16 * 4 + 24, '\x55');
    WriteFile(path / "app.ico", Bytes({0, 1, 1}, 2) + std::string("\x10\x10\0\0", 4) + Bytes({1, 32}, 2) +
                                    Bytes({uint32_t(image.size()), 22}, 4) + image);
    const std::string pixels(4 * 8, '\x40');
    WriteFile(path / "side.bmp", "BM" + Bytes({uint32_t(54 + pixels.size()), 0, 54, 40, 2, 4}, 4) + Bytes({1, 24}, 2) +
                                     Bytes({0, 0, 3780, 3780, 0, 0}, 4) + pixels);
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

// U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
bool HasBidiControl(std::string_view text) {
  for (const std::string_view control : {"\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB",
                                         "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
                                         "\xE2\x81\xA8", "\xE2\x81\xA9"})
    if (text.find(control) != std::string_view::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const ProjectFolder folder;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string marker = "#--- texts.txt\n";
  const std::size_t split = input.find(marker);
  WriteFile(folder.path / "kestrin.toml", input.substr(0, split));
  WriteFile(folder.path / "texts.txt", split == std::string::npos ? "" : input.substr(split + marker.size()));
  kestrin::Project project;
  kestrin::PackageInput prepared;
  kestrin::ProductFace face;
  try {
    project = kestrin::LoadProject(folder.path / "kestrin.toml");
    project.Source = folder.path / "source";
    prepared = kestrin::PreparePackage(project);
    face = kestrin::PrepareProductFace(project, "setup.exe");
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

  // The record as the writer makes it, with the translations at the largest offset a file has.
  kestrin::ExtensionValues values = s.Extension;
  if (!s.Translations.empty()) {
    values.emplace_back(kestrin::kTranslationsKey, "18446744073709551615 " + std::to_string(s.Translations.size()));
    values.emplace_back(kestrin::kAskLanguageKey, s.AskLanguage ? "yes" : "");
  }
  std::string reason;
  const std::string record = kestrin::FormatExtensionText(values, reason);
  kestrin::TInstallInfo info{};
  Require(reason.empty() && kestrin::WriteExtensionRecord(info, record), "the extension record would not fit: " + reason);

  // "C:\Program Files (x86)" for all users; %LOCALAPPDATA%\Programs of a user name of 20 characters.
  const std::size_t root = project.Scope == "machine" ? 22 : 52;
  for (const kestrin::PackageSource& source : prepared.Sources)
    Require(root + kestrin::Utf16Length(s.DefaultSubdir + source.SubFolder + "\\" + source.Name) <= 259,
            "a file would not fit MAX_PATH when installed: " + s.DefaultSubdir + source.SubFolder + "\\" + source.Name);
  for (const std::string& text : {s.ProgramName, s.Version, s.StartMenuFolder, s.DefaultSubdir, project.Publisher, project.Copyright})
    Require(!HasBidiControl(text), "a text holds a bidirectional control: " + text);

  try {
    bool version = false;
    for (const kestrin::Resource& r : kestrin::ReadResources(kestrin::ApplyProductFace(kestrin::test::TinyProgram(), face)))
      version = version || (r.Type == kestrin::ResourceId::Numbered(kestrin::kVersionResource) && r.Data == face.Version[0].Data);
    Require(version, "the written program has not the version record");
  } catch (const kestrin::PeError& e) {
    Require(false, std::string("the face cannot be written into the program: ") + e.what());
  }
  return 0;
}
