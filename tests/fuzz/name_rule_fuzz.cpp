// Name rule fuzz target. Input: one name, UTF-8. The rule for names must accept exactly the names
// that this separate statement of the rules accepts, written over code points rather than bytes:
// not empty; not "." or ".."; no separator, colon or look-alike of one; not only dots, blanks and
// look-alikes of dots; not ending in a dot or blank; no control character (C0, DEL, C1) and none of
// < > " | ? *; no device name before the first dot, trailing blanks dropped, in any case.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/name_rule.h"

namespace {

// The code points of valid UTF-8 (shortest forms, no surrogates); false for anything else.
bool Decode(std::string_view text, std::vector<char32_t>& points) {
  for (std::size_t i = 0; i < text.size();) {
    const uint8_t lead = uint8_t(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const uint8_t next = uint8_t(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    points.push_back(point);
    i += std::size_t(length);
  }
  return true;
}

bool In(char32_t point, std::u32string_view set) { return set.find(point) != std::u32string_view::npos; }

bool Accepted(const std::vector<char32_t>& p) {
  const std::u32string_view separators = U"\\/:\u2044\u2215\u2216\u2236\u29F8\u29F9\uFE55\uFE68\uFF0F\uFF1A\uFF3C";
  const std::u32string_view dots = U". \u2024\u2025\u2026\uFE52\uFF0E";
  if (p.empty()) return false;
  bool onlyDots = true;
  for (char32_t c : p) {
    if (In(c, separators) || c < 0x20 || (c >= 0x7F && c <= 0x9F) || In(c, U"<>\"|?*")) return false;
    onlyDots = onlyDots && In(c, dots);
  }
  if (onlyDots || p.back() == '.' || p.back() == ' ') return false;
  std::u32string base;
  for (char32_t c : p) {
    if (c == '.') break;
    base += c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (std::u32string_view device : {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"})
    if (base == device) return false;
  const bool port = base.size() == 4 && (base.starts_with(U"COM") || base.starts_with(U"LPT"));
  return !(port && ((base[3] >= '1' && base[3] <= '9') || In(base[3], U"\u00B9\u00B2\u00B3")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  std::vector<char32_t> points;
  // Package names are checked to be UTF-8 before the rule sees them.
  if (!Decode(name, points)) return 0;
  const bool accepted = kestrin::CheckName(name) == kestrin::NameFault::None;
  if (accepted != Accepted(points)) std::abort();
  // A name the rule accepts is also a path of one name, below a folder.
  if (accepted && kestrin::CheckPath(name, kestrin::PathForm::Relative) != kestrin::NameFault::None) std::abort();
  return 0;
}
