#include "helpers/version_order.h"

namespace kestrin {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next dotted part of text from at, without leading zeros ("" for 0 and for a missing part);
// at moves past it and its dot. A part ends at the first character that is not a digit, and the
// numbers end there too.
std::string_view NextPart(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == '0') ++at;
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  const std::string_view part = text.substr(start, at - start);
  // Only a dot followed by a digit continues the numbers.
  if (at + 1 < text.size() && text[at] == '.' && IsDigit(text[at + 1]))
    ++at;
  else
    at = text.size();
  return part;
}

}  // namespace

bool IsOlderVersion(std::string_view version, std::string_view installed) {
  if (version.empty() || installed.empty() || !IsDigit(version[0]) || !IsDigit(installed[0])) return false;
  std::size_t a = 0, b = 0;
  while (a < version.size() || b < installed.size()) {
    const std::string_view x = NextPart(version, a), y = NextPart(installed, b);
    // Without leading zeros the longer number is the larger; of two as long, the first digit that
    // differs decides.
    if (x.size() != y.size()) return x.size() < y.size();
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace kestrin
