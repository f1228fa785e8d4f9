#include "package/name_rule.h"

#include <cstring>

namespace kestrin {

bool IsReservedDeviceName(std::string_view name) {
  // Windows reads the device name before the first dot and drops spaces that end it.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);

  // One text, each name ended by a NUL and the list by an empty one: no table of pointers.
  for (const char* device = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0"; *device != '\0'; device += std::strlen(device) + 1)
    if (SameAsciiText(base, device)) return true;
  if (!SameAsciiText(base.substr(0, 3), "COM") && !SameAsciiText(base.substr(0, 3), "LPT")) return false;
  const std::string_view port = base.substr(3);
  // 1..9, and the superscripts one (U+00B9), two (U+00B2) and three (U+00B3).
  return (port.size() == 1 && port[0] >= '1' && port[0] <= '9') ||
         (port.size() == 2 && port[0] == '\xC2' && (port[1] == '\xB9' || port[1] == '\xB2' || port[1] == '\xB3'));
}

namespace {

// Three-byte UTF-8 sequences, one after the other.
constexpr std::string_view kSeparators =
    "\xE2\x81\x84"  // U+2044 fraction slash
    "\xE2\x88\x95"  // U+2215 division slash
    "\xE2\x88\x96"  // U+2216 set minus
    "\xE2\x88\xB6"  // U+2236 ratio
    "\xE2\xA7\xB8"  // U+29F8 big solidus
    "\xE2\xA7\xB9"  // U+29F9 big reverse solidus
    "\xEF\xB9\x95"  // U+FE55 small colon
    "\xEF\xB9\xA8"  // U+FE68 small reverse solidus
    "\xEF\xBC\x8F"  // U+FF0F fullwidth solidus
    "\xEF\xBC\x9A"  // U+FF1A fullwidth colon
    "\xEF\xBC\xBC";  // U+FF3C fullwidth reverse solidus
constexpr std::string_view kDots =
    "\xE2\x80\xA4"  // U+2024 one dot leader
    "\xE2\x80\xA5"  // U+2025 two dot leader
    "\xE2\x80\xA6"  // U+2026 horizontal ellipsis
    "\xEF\xB9\x92"  // U+FE52 small full stop
    "\xEF\xBC\x8E";  // U+FF0E fullwidth full stop

// True when the three bytes at text are one of the sequences of table.
bool OneOf(const char* text, std::string_view table) {
  for (std::size_t k = 0; k < table.size(); k += 3)
    if (std::memcmp(table.data() + k, text, 3) == 0) return true;
  return false;
}

}  // namespace

bool IsLookalikeName(std::string_view name) {
  bool dotsOnly = !name.empty();
  for (std::size_t i = 0; i < name.size();) {
    if (i + 3 <= name.size() && OneOf(name.data() + i, kSeparators)) return true;
    if (name[i] == '.' || name[i] == ' ') {
      ++i;
      continue;
    }
    if (!(i + 3 <= name.size() && OneOf(name.data() + i, kDots))) dotsOnly = false;
    // A lead byte and its continuation bytes are skipped together, so no sequence is matched
    // across two characters.
    ++i;
    while (i < name.size() && (uint8_t(name[i]) & 0xC0) == 0x80) ++i;
  }
  return dotsOnly;
}


bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

NameFault CheckName(std::string_view name) {
  if (name.empty()) return NameFault::Empty;
  if (name.size() <= 2 && name[0] == '.' && name.back() == '.') return NameFault::DotName;  // "." or ".."
  if (IsLookalikeName(name)) return NameFault::Lookalike;
  if (name.back() == '.' || name.back() == ' ') return NameFault::TrailingDot;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const uint8_t c = uint8_t(name[i]);
    if (c == '\\' || c == '/') return NameFault::Separator;
    if (c == ':') return NameFault::Colon;
    // C1 controls, U+0080..U+009F, are 0xC2 0x80..0x9F in UTF-8.
    if (c < 0x20 || c == 0x7F || std::memchr("<>\"|?*", c, 6) != nullptr ||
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
      if (path.empty() || (path.size() == 1 && path[0] == '\\')) return NameFault::None;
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
      } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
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
