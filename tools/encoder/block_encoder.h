// The block encoder of the package builder: turns up to 65,536 bytes of file content into the
// block code's bit stream (literals and back-references into a 4,096-byte window, see
// package/decoder.h), which the setup program's decoder turns back into exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin {

enum class EncoderLevel {
  Fast,     // trades ratio for speed
  Default,  // the best ratio at a speed fit for everyday builds
};

struct EncodedBlock {
  std::vector<uint8_t> Data;  // the bit stream, zero-filled to a whole number of 8-byte units
  uint32_t BitCount = 0;      // the stream's exact length in bits
};

// Encodes one block of at most 65,536 bytes. Blocks are independent: the stream refers only to
// this block's own output, and the result depends only on the bytes and the level. Safe to call
// from several threads at once; each calling thread keeps about 2.2 MB of working memory for its
// later calls. Throws std::length_error when size exceeds 65,536.
EncodedBlock EncodeBlock(const uint8_t* data, std::size_t size, EncoderLevel level);

}  // namespace kestrin
