// The x86 branch filter (BCJ) as xz defines it, start offset 0: the 32-bit relative targets of
// E8 (call) and E9 (jmp) instructions become absolute ones when encoding, so that calls to the
// same function look alike and compress better, and are turned back when decoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

// What the filter carries from one call to the next. Starts as constructed.
struct X86FilterState {
  uint32_t Position = 0;                  // stream offset of the data's first byte
  uint32_t PreviousPosition = uint32_t(-5);  // stream offset of the last E8/E9 byte looked at
  uint32_t Mask = 0;                      // which of the bytes before it were E8/E9 ones
};

// Converts data in place; returns how many bytes at the front are final. The rest (at most 4)
// are passed again at the front of the next call, or stay as they are at the end of the data.
std::size_t X86Filter(X86FilterState& state, uint8_t* data, std::size_t size, bool encoding);

}  // namespace kestrin
