// Builds decoder streams token by token (most significant bit first), for tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrin::test {

class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int k = count - 1; k >= 0; --k) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> k) & 1u) bytes_.back() |= uint8_t(0x80u >> (bits_ % 8));
      ++bits_;
    }
  }
  void Literal(uint8_t byte) {
    Bits(1, 1);
    Bits(byte, 8);
  }
  // Copies length bytes (3..66) from distance (1..4096) behind.
  void Reference(uint32_t distance, uint32_t length) {
    Bits(0, 1);
    Bits(distance - 1, 12);
    Bits(length - 3, 6);
  }
  uint32_t BitCount() const { return uint32_t(bits_); }
  // The stream padded with zero bytes to whole 8-byte units, as blocks store it.
  std::vector<uint8_t> Padded() const {
    std::vector<uint8_t> out = bytes_;
    out.resize((out.size() + 7) / 8 * 8, 0);
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
};

}  // namespace kestrin::test
