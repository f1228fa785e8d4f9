// Installed-files list fuzz target. Input: one byte choosing the installed folder, then the text
// of a list. Every line the parser keeps, read as Windows reads a path (cut at the first NUL, '/'
// and '\' both separators, trailing dots and blanks of each part dropped), names something below
// the installed folder: a file or folder with no empty, "." or ".." part and no drive, the folder
// itself ("D ."), or one of its parents given in full. A list formatted from what was kept parses
// back to the same list.
#include <cstdint>
#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kestrin::fuzz::Require;

// The parts of a path as Windows reads them.
std::vector<std::string> WindowsParts(std::string path) {
  path = path.substr(0, path.find('\0'));
  std::vector<std::string> parts(1);
  for (char c : path) {
    if (c == '\\' || c == '/')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  for (std::string& part : parts)
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
  return parts;
}

bool SameAscii(std::string a, std::string b) {
  for (std::string* s : {&a, &b})
    for (char& c : *s) c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  return a == b;
}

// A path relative to the installed folder that stays below it.
bool StaysBelow(const std::string& path) {
  for (const std::string& part : WindowsParts(path))
    if (part.empty() || part.find(':') != std::string::npos) return false;
  return true;
}

// An absolute folder that is a parent of the installed folder.
bool IsParentOf(const std::string& folder, const std::string& installed) {
  const std::vector<std::string> parts = WindowsParts(folder), below = WindowsParts(installed);
  if (parts.size() >= below.size() || parts.size() < 2) return false;
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (parts[k].empty() || !SameAscii(parts[k], below[k])) return false;
  return true;
}

std::string Latin1(std::string_view ansi) {
  std::string text;
  for (char c : ansi) {
    const uint8_t b = uint8_t(c);
    if (b < 0x80) {
      text += c;
    } else {
      text += char(0xC0 | b >> 6);
      text += char(0x80 | (b & 0x3F));
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const char* const kFolders[] = {"C:\\Program Files\\Example", "C:\\Program Files (x86)\\Vendor\\App", "D:\\A",
                                         "\\\\server\\share\\Apps\\Tool"};
  if (size == 0) return 0;
  const std::string installed = kFolders[data[0] % 4];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  kestrin::InstalledFiles list;
  const bool read = kestrin::ParseFileList(text, installed, list, Latin1);
  if (!read) Require(list.files.empty() && list.folders.empty(), "a refused list keeps entries");
  for (const std::string& file : list.files) Require(StaysBelow(file), "a kept file leaves the folder: " + file);
  for (const std::string& folder : list.folders)
    Require(folder == "." || StaysBelow(folder) || IsParentOf(folder, installed),
            "a kept folder is neither below the installed folder nor one of its parents: " + folder);

  kestrin::InstalledFiles again;
  Require(kestrin::ParseFileList(kestrin::FormatFileList(list), installed, again), "a formatted list is refused");
  Require(again.files == list.files && again.folders == list.folders, "a formatted list reads back differently");
  return 0;
}
