// CRC-32 by eight-byte slices against the plain bit-at-a-time definition.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "package/crc32.h"

namespace kestrin {
namespace {

uint32_t PlainCrc32(const uint8_t* data, std::size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownValue) {
  const char* text = "123456789";
  EXPECT_EQ(ComputeCrc32(reinterpret_cast<const uint8_t*>(text), std::strlen(text)), 0xCBF43926u);
  EXPECT_EQ(ComputeCrc32(nullptr, 0), 0u);
}

// Every length up to a few slices, at every alignment, and fed in uneven pieces.
TEST(Crc32, SlicesGiveThePlainResult) {
  std::mt19937 random(3);
  std::vector<uint8_t> data(4096 + 16);
  for (uint8_t& byte : data) byte = uint8_t(random());
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t size = 0; size <= 40; ++size)
      ASSERT_EQ(ComputeCrc32(data.data() + offset, size), PlainCrc32(data.data() + offset, size))
          << "offset " << offset << ", size " << size;
  Crc32 pieces;
  std::size_t done = 0;
  for (std::size_t piece = 1; done + piece <= 4096; done += piece, piece = piece * 3 % 97 + 1)
    pieces.Update(data.data() + done, piece);
  EXPECT_EQ(pieces.Value(), PlainCrc32(data.data(), done));
}

}  // namespace
}  // namespace kestrin
