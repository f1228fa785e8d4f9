#include "tools/entry_paths.h"

#include <vector>

#include "package/entry_names.h"
#include "tools/ansi_text.h"

namespace kestrin {

namespace {

std::vector<std::string_view> SplitFolder(std::string_view subFolder) {
  std::vector<std::string_view> parts;
  subFolder.remove_prefix(1);  // the leading backslash
  if (!subFolder.empty() && subFolder.back() == '\\') subFolder.remove_suffix(1);
  while (!subFolder.empty()) {
    std::size_t end = subFolder.find('\\');
    parts.push_back(subFolder.substr(0, end));
    subFolder = end == std::string_view::npos ? std::string_view() : subFolder.substr(end + 1);
    if (end != std::string_view::npos && subFolder.empty()) parts.push_back(subFolder);
  }
  return parts;
}

}  // namespace

std::string UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return std::string("the name ").append(name);
  if (IsLookalikeName(name)) return "a character that stands for a path separator, a colon or a dot";
  if (name.back() == '.' || name.back() == ' ') return "a name ending in a dot or a space";
  for (char ch : name) {
    uint8_t c = uint8_t(ch);
    if (c == '\\' || c == '/') return "a path separator inside a name";
    if (c == ':') return "a drive letter or stream name (':')";
    if (c < 0x20 || std::string_view("<>\"|?*").find(ch) != std::string_view::npos)
      return "a character Windows refuses in names";
  }
  // The C1 control characters U+0080..U+009F, in UTF-8 0xC2 0x80..0x9F, are control characters too.
  for (std::size_t i = 0; i + 1 < name.size(); ++i)
    if (uint8_t(name[i]) == 0xC2 && uint8_t(name[i + 1]) >= 0x80 && uint8_t(name[i + 1]) <= 0x9F)
      return "a character Windows refuses in names";
  if (IsReservedDeviceName(name)) return "a Windows device name";
  return "";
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
  return path / PathFromUtf8(fileName);
}

}  // namespace kestrin
