#include "package/entry_names.h"

#include <array>
#include <cctype>
#include <string>

namespace kestrin {

namespace {

bool IsPortDigit(char c) {
  // 1..9, and the Windows-1252 superscripts one, two and three.
  return (c >= '1' && c <= '9') || c == '\xB9' || c == '\xB2' || c == '\xB3';
}

}  // namespace

bool IsReservedDeviceName(std::string_view name) {
  // Windows reads the device name before the first dot and drops spaces that end it.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

  static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kFixed)
    if (upper == device) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && IsPortDigit(upper[3]);
}

}  // namespace kestrin
