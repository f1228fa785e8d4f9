// How much of a whole a part is, in steps of a scale (a progress bar's percent). Counted in
// floating point: exact for every size a file can have, and a 32-bit processor divides 64-bit
// integers only through a run-time library call.
#pragma once

#include <cstdint>

namespace kestrin {

inline int Proportion(int64_t part, int64_t whole, int scale) {
  return whole > 0 ? int(double(part) * scale / double(whole)) : 0;
}

}  // namespace kestrin
