#include "helpers/file_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "package/crc32.h"
#include "package/name_rule.h"

namespace kestrin {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// line is text, a text of n - 1 bytes (compared with memcmp, a function the program has anyway).
template <std::size_t n>
bool IsText(std::string_view line, const char (&text)[n]) {
  return line.size() == n - 1 && std::memcmp(line.data(), text, n - 1) == 0;
}

bool IsAbsolute(std::string_view path) {
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') ||
         (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

// The names of second that first lacks, each once and in their order, compared without regard to
// case; with keepFirst, after first's own names, each once. An open hash table of positions keeps
// this linear however long the lists grow.
std::vector<std::string> Unseen(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                bool keepFirst) {
  std::vector<std::string> names;
  names.reserve(first.size() + second.size());
  std::vector<uint32_t> slots(2 * names.capacity() + 1);  // 0: free, else a position + 1
  std::size_t firstNames = 0;
  for (const std::vector<std::string>* list : {&first, &second}) {
    for (const std::string& name : *list) {
      uint32_t hash = 2166136261u;
      for (char c : name) hash = (hash ^ uint8_t(LowerAscii(c))) * 16777619u;
      std::size_t slot = hash % slots.size();
      while (slots[slot] != 0 && !SameAsciiText(names[slots[slot] - 1], name)) slot = (slot + 1) % slots.size();
      if (slots[slot] != 0) continue;
      names.push_back(name);
      slots[slot] = uint32_t(names.size());
    }
    if (list == &first) firstNames = names.size();
  }
  if (!keepFirst) names.erase(names.begin(), names.begin() + std::ptrdiff_t(firstNames));
  return names;
}

// A relative path below its folder, every name of it one the rule for names lets be used.
bool IsBelow(const std::string& path) { return CheckPath(path, PathForm::Relative) == NameFault::None; }

}  // namespace

bool IsParentFolder(const std::string& folder, const std::string& installedFolder) {
  if (!IsAbsolute(folder) || folder.back() == '\\' || folder.find("\\.") != std::string::npos) return false;
  return installedFolder.size() > folder.size() + 1 && installedFolder[folder.size()] == '\\' &&
         SameAsciiText(std::string_view(installedFolder).substr(0, folder.size()), folder);
}

std::string FormatFileList(const InstalledFiles& list) {
  std::string text = std::string(kFileListHeader) + "\r\n";
  for (const std::string& folder : list.folders) text += "D " + folder + "\r\n";
  for (const std::string& file : list.files) text += "F " + file + "\r\n";
  return text;
}

bool ParseFileList(const std::string& text, const std::string& installedFolder, InstalledFiles& list,
                   AnsiDecoder ansi) {
  list = InstalledFiles{};
  std::size_t start = 0;
  bool first = true, inAnsi = false;
  const std::unique_ptr<uint8_t[]> parentSeen = std::make_unique<uint8_t[]>(installedFolder.size());
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.size() > kMaxFileListLine) {
      list = InstalledFiles{};
      return false;
    }
    if (first) {
      inAnsi = IsText(line, kAnsiFileListHeader);
      if (!IsText(line, kFileListHeader) && !inAnsi) return false;
      first = false;
      continue;
    }
    // Windows reads a path only up to a NUL: "..<NUL>x" would name the parent.
    if (line.size() < 3 || line[1] != ' ' ||
        std::find_if(line.begin(), line.end(), [](char c) { return uint8_t(c) < 0x20; }) != line.end())
      continue;
    const std::string path = inAnsi && ansi != nullptr ? ansi(line.substr(2)) : std::string(line.substr(2));
    // A path that grew past a line's length in UTF-8 (an older list's ANSI) could not be written
    // back: no path of an installation is so long.
    if (path.size() > kMaxFileListLine - 2) continue;
    if (line[0] == 'F' && IsBelow(path)) list.files.push_back(path);
    if (line[0] != 'D') continue;
    // Each parent once: its length tells it from the others.
    if (IsParentFolder(path, installedFolder) ? !std::exchange(parentSeen[path.size()], uint8_t(1))
                                              : (path.size() == 1 && path[0] == '.') || IsBelow(path))
      list.folders.push_back(path);
  }
  return !first;
}

std::string FileListNameFor(const std::string& product) {
  std::string upper = product;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  uint32_t crc = ComputeCrc32(reinterpret_cast<const uint8_t*>(upper.data()), upper.size());
  char digits[9];
  for (int k = 7; k >= 0; --k, crc >>= 4) digits[k] = "0123456789ABCDEF"[crc & 15];
  digits[8] = '\0';
  return std::string(kFileListStart) + "-" + digits + kFileListEnd;
}

void DropFilesNamedIn(std::vector<std::string>& files, const std::vector<std::string>& others) {
  if (!others.empty()) files = Unseen(others, files, false);
}

void MergeFileLists(InstalledFiles& list, const InstalledFiles& more) {
  list.files = Unseen(list.files, more.files, true);
  list.folders = Unseen(list.folders, more.folders, true);
}

}  // namespace kestrin
