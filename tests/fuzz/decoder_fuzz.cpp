// Decoder fuzz target. Input: a 4-byte little-endian stream length in bits, then the source
// bytes. The fast decoder must stay inside its buffers and agree with the plain algorithm.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "package/decoder.h"
#include "tests/support/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  uint32_t bits;
  std::memcpy(&bits, data, 4);
  // Keep stream lengths far past the source within reach of the plain decoder's bit loop.
  const uint64_t sourceBits = uint64_t(size - 4) * 8;
  if (bits > sourceBits + (1u << 20)) bits = uint32_t(sourceBits + bits % (1u << 20));
  // An exactly sized copy, so reading one byte past the source is caught.
  std::vector<uint8_t> source(data + 4, data + size);

  static const auto decoder = std::make_unique<kestrin::tsmufflz>();
  std::vector<uint8_t> fast(kestrin::tsmufflz::kDestinationBytes, 0xA5);
  std::vector<uint8_t> plain(kestrin::tsmufflz::kDestinationBytes, 0xA5);
  uint32_t fastLength = bits, plainLength = bits;
  decoder->DecodeBlock(source.data(), source.size(), fast.data(), fastLength);
  kestrin::test::ReferenceDecodeBlock(source.data(), source.size(), plain.data(), plainLength);
  if (fastLength != plainLength || std::memcmp(fast.data(), plain.data(), fastLength > 65536 ? 65536 : fastLength) != 0)
    std::abort();
  return 0;
}
