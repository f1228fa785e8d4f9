#include "package/name_rule.h"

#include "package/entry_names.h"

namespace kestrin {

NameFault CheckName(std::string_view name) {
  if (name.empty()) return NameFault::Empty;
  if (name == "." || name == "..") return NameFault::DotName;
  if (IsLookalikeName(name)) return NameFault::Lookalike;
  if (name.back() == '.' || name.back() == ' ') return NameFault::TrailingDot;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const uint8_t c = uint8_t(name[i]);
    if (c == '\\' || c == '/') return NameFault::Separator;
    if (c == ':') return NameFault::Colon;
    // C1 controls, U+0080..U+009F, are 0xC2 0x80..0x9F in UTF-8.
    if (c < 0x20 || c == 0x7F || std::string_view("<>\"|?*").find(char(c)) != std::string_view::npos ||
        (c == 0xC2 && i + 1 < name.size() && uint8_t(name[i + 1]) <= 0x9F))
      return NameFault::Invalid;
  }
  return IsReservedDeviceName(name) ? NameFault::Device : NameFault::None;
}

NameFault CheckPath(std::string_view path, PathForm form) {
  std::size_t start = 0;
  switch (form) {
    case PathForm::SubFolder:
      // "" and "\" are the destination itself.
      if (path.empty() || path == "\\") return NameFault::None;
      if (path[0] != '\\') return NameFault::Empty;
      start = 1;
      break;
    case PathForm::Group:
      start = !path.empty() && path[0] == '\\';
      break;
    case PathForm::Relative:
      break;
    case PathForm::Destination:
      // "C:\" or "\\server\share\": the server and share are names too.
      if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
        start = 3;
        if (path.size() == 3) return NameFault::None;
      } else if (path.substr(0, 2) == "\\\\") {
        start = 2;
      } else {
        return NameFault::Colon;
      }
      break;
  }
  // One trailing separator closes a folder's path.
  if ((form == PathForm::SubFolder || form == PathForm::Group) && path.size() > start && path.back() == '\\')
    path.remove_suffix(1);
  for (;;) {
    const std::size_t end = path.find('\\', start);
    const NameFault fault = CheckName(path.substr(start, end - start));
    if (fault != NameFault::None) return fault;
    if (end == std::string_view::npos) return NameFault::None;
    start = end + 1;
  }
}

const char* NameFaultText(NameFault fault) {
  switch (fault) {
    case NameFault::None:
      return "";
    case NameFault::Empty:
      return "an empty name";
    case NameFault::DotName:
      return "the name . or ..";
    case NameFault::Lookalike:
      return "a character that stands for a path separator, a colon or a dot";
    case NameFault::TrailingDot:
      return "a name ending in a dot or a space";
    case NameFault::Separator:
      return "a path separator inside a name";
    case NameFault::Colon:
      return "a drive letter or stream name (':')";
    case NameFault::Invalid:
      return "a character Windows refuses in names";
    case NameFault::Device:
      break;
  }
  return "a Windows device name";
}

}  // namespace kestrin
