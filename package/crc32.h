// CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF),
// the checksum the package builder stores for each file's original content and readers check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

class Crc32 {
 public:
  void Update(const uint8_t* data, std::size_t size);
  uint32_t Value() const { return ~state_; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

uint32_t ComputeCrc32(const uint8_t* data, std::size_t size);

}  // namespace kestrin
