// A small greedy encoder of the block code, enough to make realistic compressed blocks for tests
// and benchmarks. The package builder has its own, stronger one.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/bit_writer.h"

namespace kestrin::test {

inline BitWriter GreedyEncode(const uint8_t* data, std::size_t size) {
  BitWriter out;
  std::vector<int32_t> head(1 << 14, -1);
  auto hash = [&](std::size_t i) {
    return ((uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2]) * 2654435761u) >> 18;
  };
  std::size_t i = 0;
  while (i < size) {
    std::size_t bestLength = 0, bestDistance = 0;
    if (i + 3 <= size) {
      uint32_t h = hash(i);
      int32_t candidate = head[h];
      head[h] = int32_t(i);
      if (candidate >= 0 && i - std::size_t(candidate) <= 4096) {
        std::size_t limit = size - i < 66 ? size - i : 66, n = 0;
        while (n < limit && data[std::size_t(candidate) + n] == data[i + n]) ++n;
        if (n >= 3) bestLength = n, bestDistance = i - std::size_t(candidate);
      }
    }
    if (bestLength >= 3) {
      out.Reference(uint32_t(bestDistance), uint32_t(bestLength));
      for (std::size_t k = 1; k < bestLength && i + k + 3 <= size; ++k) head[hash(i + k)] = int32_t(i + k);
      i += bestLength;
    } else {
      out.Literal(data[i++]);
    }
  }
  return out;
}

}  // namespace kestrin::test
