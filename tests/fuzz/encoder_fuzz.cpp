// Encoder fuzz target. Input: a level byte, then up to 65,536 bytes of content. Every block the
// builder codes must decode back to exactly its content.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "package/decoder.h"
#include "tools/encoder/block_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto level = data[0] & 1 ? kestrin::EncoderLevel::Fast : kestrin::EncoderLevel::Default;
  const uint8_t* content = data + 1;
  const std::size_t length = size - 1 > 65536 ? 65536 : size - 1;
  kestrin::EncodedBlock block = kestrin::EncodeBlock(content, length, level);

  static const auto decoder = std::make_unique<kestrin::tsmufflz>();
  std::vector<uint8_t> out(kestrin::tsmufflz::kDestinationBytes);
  uint32_t decoded = block.BitCount;
  if (!decoder->DecodeBlock(block.Data.data(), block.Data.size(), out.data(), decoded) || decoded != length ||
      std::memcmp(out.data(), content, length) != 0)
    std::abort();
  return 0;
}
