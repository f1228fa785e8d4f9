/*
 * Checks an entry's folder and file name one part at a time and builds a relative path from them.
 * Both jobs split the folder with the same helper, so the parts that were checked are the parts
 * that become the path.
 */
#include "tools/entry_paths.h"

#include <vector>

#include "package/name_rule.h"
#include "tools/ansi_text.h"

namespace kestrin {

namespace {

// Needs a non-empty folder, as the first character is removed unseen. "\a\\b" gives "a", "" and
// "b", so an empty part reaches the name check.
std::vector<std::string_view> SplitFolder(std::string_view subFolder) {
  std::vector<std::string_view> parts;
  subFolder.remove_prefix(1);  // the leading backslash
  if (!subFolder.empty() && subFolder.back() == '\\') subFolder.remove_suffix(1);
  while (!subFolder.empty()) {
    std::size_t end = subFolder.find('\\');
    parts.push_back(subFolder.substr(0, end));
    subFolder = end == std::string_view::npos ? std::string_view() : subFolder.substr(end + 1);
    // Keeps the empty part of "\a\\", on which the loop would otherwise end.
    if (end != std::string_view::npos && subFolder.empty()) parts.push_back(subFolder);
  }
  return parts;
}

}  // namespace

std::string UnsafeNameReason(std::string_view name) {
  const NameFault fault = CheckName(name);
  if (fault == NameFault::DotName) return std::string("the name ").append(name);
  return NameFaultText(fault);
}

std::string UnsafeEntryReason(std::string_view subFolder, std::string_view fileName) {
  if (!subFolder.empty()) {
    if (subFolder.front() != '\\') return "SubFolder does not begin with a backslash";
    for (std::string_view part : SplitFolder(subFolder))
      if (std::string reason = UnsafeNameReason(part); !reason.empty()) return "SubFolder has " + reason;
  }
  if (std::string reason = UnsafeNameReason(fileName); !reason.empty()) return "FileName has " + reason;
  return "";
}

std::filesystem::path EntryRelativePath(std::string_view subFolder, std::string_view fileName) {
  std::filesystem::path path;
  if (!subFolder.empty())
    for (std::string_view part : SplitFolder(subFolder)) path /= PathFromUtf8(part);
  // Joining part by part puts in the platform's own separator: "\docs\en" with "a.txt" gives
  // docs/en/a.txt on Linux.
  return path / PathFromUtf8(fileName);
}

}  // namespace kestrin
