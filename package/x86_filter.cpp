// The x86 branch filter, written for this project to give exactly the bytes of xz's x86 filter
// (whose rules come from the public-domain LZMA SDK). An E8 or E9 byte followed by a 32-bit value
// whose top byte is 00 or FF (a near target, forwards or backwards) is a likely call or jump: its
// value is converted between relative (to the end of the instruction) and absolute. E8/E9 bytes
// close before it (the mask) make a false hit likely, so some such runs are left alone, and a
// converted value whose byte at the mask's bit is again 00/FF is converted once more, so that
// decoding can undo exactly what encoding did.
#include "package/x86_filter.h"

namespace kestrin {
namespace {

bool NearTarget(uint8_t b) { return b == 0 || b == 0xFF; }

}  // namespace

std::size_t X86Filter(X86FilterState& state, uint8_t* data, std::size_t size, bool encoding) {
  if (size < 5) return 0;
  uint32_t mask = state.Mask;
  uint32_t previous = state.PreviousPosition;
  if (state.Position - previous > 5) previous = state.Position - 5;

  std::size_t at = 0;
  for (; at + 5 <= size; ++at) {
    if ((data[at] & 0xFE) != 0xE8) continue;
    const uint32_t here = state.Position + uint32_t(at);
    const uint32_t gap = here - previous;
    previous = here;
    if (gap > 5) {
      mask = 0;
    } else {
      for (uint32_t k = 0; k < gap; ++k) mask = (mask & 0x77) << 1;
    }

    uint8_t* value = data + at + 1;
    // Which of the three bytes before this one were E8/E9 bytes (after the shift, bits 0 and 4
    // of the mask are clear). Converted: none of them, or only one; not two or more, nor after
    // a run marked by bits 5-7.
    const uint32_t recent = mask >> 1;
    if (!NearTarget(value[3]) || recent > 4 || recent == 3) {
      mask |= 1;
      if (NearTarget(value[3])) mask |= 0x10;
      continue;
    }

    uint32_t source = uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16 | uint32_t(value[3]) << 24;
    // With an E8/E9 byte 1, 2 or 3 bytes back, the byte of the value that it overlaps (bits 16,
    // 8 or 0 up) is tested again after the conversion.
    const unsigned low = recent == 1 ? 16 : recent == 2 ? 8 : 0;
    uint32_t target;
    for (;;) {
      const uint32_t end = here + 5;
      target = encoding ? source + end : source - end;
      if (recent == 0 || !NearTarget(uint8_t(target >> low))) break;
      source = target ^ ((1u << (low + 8)) - 1);
    }
    // The top byte is written as 00 or FF after bit 24, which keeps the value in the near range.
    value[0] = uint8_t(target);
    value[1] = uint8_t(target >> 8);
    value[2] = uint8_t(target >> 16);
    value[3] = uint8_t(0 - ((target >> 24) & 1));
    at += 4;
    mask = 0;
  }
  state.Mask = mask;
  state.PreviousPosition = previous;
  state.Position += uint32_t(at);
  return at;
}

}  // namespace kestrin
