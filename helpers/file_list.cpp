#include "helpers/file_list.h"

#include <algorithm>
#include <string_view>

namespace kestrin {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (SameText(n, name)) return true;
  return false;
}

bool IsAbsolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.rfind("\\\\", 0) == 0;
}

}  // namespace

bool IsPlainRelativePath(const std::string& path) {
  if (path.empty() || path.find_first_of(":/") != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = std::string_view(path).substr(start, end - start);
    // Windows drops a trailing dot or blank, so ".. " would climb too.
    if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

bool IsParentFolder(const std::string& folder, const std::string& installedFolder) {
  if (!IsAbsolute(folder) || folder.back() == '\\' || folder.find("\\.") != std::string::npos) return false;
  return installedFolder.size() > folder.size() + 1 && installedFolder[folder.size()] == '\\' &&
         SameText(std::string_view(installedFolder).substr(0, folder.size()), folder);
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
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (first) {
      inAnsi = line == kAnsiFileListHeader;
      if (line != kFileListHeader && !inAnsi) return false;
      first = false;
      continue;
    }
    if (line.size() < 3 || line[1] != ' ') continue;
    const std::string path = inAnsi && ansi != nullptr ? ansi(line.substr(2)) : std::string(line.substr(2));
    if (line[0] == 'F' && IsPlainRelativePath(path)) list.files.push_back(path);
    if (line[0] == 'D' && (path == "." || IsPlainRelativePath(path) || IsParentFolder(path, installedFolder)))
      list.folders.push_back(path);
  }
  return !first;
}

void MergeFileLists(InstalledFiles& list, const InstalledFiles& more) {
  for (const std::string& file : more.files)
    if (!Contains(list.files, file)) list.files.push_back(file);
  for (const std::string& folder : more.folders)
    if (!Contains(list.folders, folder)) list.folders.push_back(folder);
}

}  // namespace kestrin
