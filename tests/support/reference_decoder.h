// The decoder's algorithm written plainly, one bit at a time, as the yardstick for the fast one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin::test {

// Decodes a stream of flag-led tokens, most significant bit first: a set flag brings an 8-bit
// literal, a clear one a 12-bit distance and a 6-bit length that copy earlier output. On entry
// length counts the stream's bits; on return it holds the bytes produced.
inline void ReferenceDecodeBlock(const uint8_t* source, std::size_t sourceBytes, uint8_t* destination,
                                 uint32_t& length) {
  auto bit = [&](uint64_t p) -> uint32_t {
    return (p >> 3) < sourceBytes ? (source[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
  };
  auto field = [&](uint64_t p, int k) {
    uint32_t v = 0;
    for (int j = 0; j < k; ++j) v = (v << 1) | bit(p + j);
    return v;
  };
  const uint64_t n = length;
  uint64_t p = 0;
  uint32_t i = 0;
  while (p < n) {
    uint32_t flag = bit(p);
    p += 1;
    if (flag == 1) {
      destination[i] = p + 7 <= n ? uint8_t(field(p, 8)) : 0;
      p += 8;
      i += 1;
      if (i > 65536) {
        length = i;
        return;
      }
    } else {
      if (p + 17 > n) continue;
      uint32_t d = field(p, 12);
      p += 12;
      uint32_t l = field(p, 6);
      p += 6;
      uint32_t distance = d + 1, count = l + 3;
      if (int64_t(i) - int64_t(distance) < 0) continue;
      for (uint32_t k = 0; k < count; ++k) {
        // Copied one byte at a time because source and destination may overlap: distance 1 with
        // count 5 repeats the last byte five times.
        destination[i] = destination[i - distance];
        i += 1;
        if (i > 65536) {
          length = 65536;
          return;
        }
      }
    }
  }
  length = i;
}

}  // namespace kestrin::test
