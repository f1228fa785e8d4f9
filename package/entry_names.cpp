#include "package/entry_names.h"

#include <array>
#include <cctype>
#include <string>

namespace kestrin {

bool IsReservedDeviceName(std::string_view name) {
  // Windows reads the device name before the first dot and drops spaces that end it.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

  static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kFixed)
    if (upper == device) return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view port = std::string_view(upper).substr(3);
  // 1..9, and the superscripts one (U+00B9), two (U+00B2) and three (U+00B3).
  return (port.size() == 1 && port[0] >= '1' && port[0] <= '9') || port == "\xC2\xB9" || port == "\xC2\xB2" ||
         port == "\xC2\xB3";
}

bool IsLookalikeName(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kSeparators = {
      "\xE2\x81\x84",  // U+2044 fraction slash
      "\xE2\x88\x95",  // U+2215 division slash
      "\xE2\x88\x96",  // U+2216 set minus
      "\xE2\xA7\xB8",  // U+29F8 big solidus
      "\xE2\xA7\xB9",  // U+29F9 big reverse solidus
      "\xEF\xB9\xA8",  // U+FE68 small reverse solidus
      "\xEF\xBC\x8F",  // U+FF0F fullwidth solidus
      "\xEF\xBC\xBC",  // U+FF3C fullwidth reverse solidus
      "\xEF\xBC\x9A",  // U+FF1A fullwidth colon
      "\xEF\xB9\x95",  // U+FE55 small colon
      "\xE2\x88\xB6",  // U+2236 ratio
  };
  for (std::string_view separator : kSeparators)
    if (name.find(separator) != std::string_view::npos) return true;

  static constexpr std::array<std::string_view, 7> kDots = {
      ".", " ",
      "\xEF\xBC\x8E",  // U+FF0E fullwidth full stop
      "\xEF\xB9\x92",  // U+FE52 small full stop
      "\xE2\x80\xA4",  // U+2024 one dot leader
      "\xE2\x80\xA5",  // U+2025 two dot leader
      "\xE2\x80\xA6",  // U+2026 horizontal ellipsis
  };
  if (name.empty()) return false;
  while (!name.empty()) {
    bool dot = false;
    for (std::string_view d : kDots)
      if (name.starts_with(d)) {
        name.remove_prefix(d.size());
        dot = true;
        break;
      }
    if (!dot) return false;
  }
  return true;
}

}  // namespace kestrin
