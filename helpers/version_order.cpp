#include "helpers/version_order.h"

#include <cstring>

namespace kestrin {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next dotted part of the text at at, without leading zeros (empty for 0 and for a missing
// part): its start, and its length in length; at moves past it and its dot. A part ends at the
// first character that is not a digit; only a dot followed by a digit continues the numbers, and
// otherwise at moves to the end.
const char* NextPart(const char*& at, std::size_t& length) {
  while (*at == '0') ++at;
  const char* start = at;
  while (IsDigit(*at)) ++at;
  length = std::size_t(at - start);
  at = at[0] == '.' && IsDigit(at[1]) ? at + 1 : "";
  return start;
}

}  // namespace

bool IsOlderVersion(const char* version, const char* installed) {
  if (!IsDigit(*version) || !IsDigit(*installed)) return false;
  while (*version != '\0' || *installed != '\0') {
    std::size_t m = 0, n = 0;
    const char* x = NextPart(version, m);
    const char* y = NextPart(installed, n);
    // Without leading zeros the longer number is the larger; of two as long, the first digit that
    // differs decides.
    if (m != n) return m < n;
    if (const int order = std::memcmp(x, y, m); order != 0) return order < 0;
  }
  return false;
}

}  // namespace kestrin
