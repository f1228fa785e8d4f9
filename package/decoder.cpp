#include "package/decoder.h"

#include <cstring>

#include "package/code_size.h"

namespace kestrin {

namespace {

constexpr uint32_t kOutputCap = 65536;
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kReferenceBits = 19;
constexpr uint32_t kMaxCopy = 66;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Forward copy of count bytes from distance behind out. With a distance of 16 (or 8) or more each
// 16-byte (8-byte) chunk reads only bytes already written; the last chunk may write up to 15
// bytes past count.
inline void CopyMatchWide(uint8_t* out, uint32_t distance, uint32_t count) {
  const uint8_t* from = out - distance;
  if (distance >= 16) {
    std::memcpy(out, from, 16);
    for (uint32_t k = 16; k < count; k += 16) std::memcpy(out + k, from + k, 16);
  } else if (distance >= 8) {
    for (uint32_t k = 0; k < count; k += 8) std::memcpy(out + k, from + k, 8);
  } else if (distance == 1) {
    std::memset(out, from[0], count);
  } else {
    for (uint32_t k = 0; k < count; ++k) out[k] = from[k];
  }
}

class BitReader {
 public:
  BitReader(const uint8_t* source, std::size_t sourceBytes) : source_(source), bytes_(sourceBytes) {}
  uint32_t Bit(uint64_t position) const {
    uint64_t byte = position >> 3;
    if (byte >= bytes_) return 0;
    return (source_[byte] >> (7 - (position & 7))) & 1u;
  }
  uint32_t Field(uint64_t position, uint32_t bits) const {
    uint32_t value = 0;
    for (uint32_t k = 0; k < bits; ++k) value = (value << 1) | Bit(position + k);
    return value;
  }

 private:
  const uint8_t* source_;
  std::size_t bytes_;
};

// The careful tail of a block: one token at a time from bit p, output from i, every bit read
// through the bounds-checked reader. It decodes the last few tokens of each block only.
KESTRIN_COMPILED_FOR_SIZE bool DecodeTail(const uint8_t* source, std::size_t sourceBytes, uint64_t streamBits,
                                          uint64_t p, uint8_t* destination, uint32_t i, uint32_t& length) {
  const BitReader in(source, sourceBytes);
  const uint64_t sourceBits = uint64_t(sourceBytes) * 8;
  while (p < streamBits) {
    // Past the source every bit is 0: each remaining token is a reference of distance 1, which
    // produces nothing while the output is empty. Stop rather than spin through a huge count.
    if (p >= sourceBits && i == 0) break;
    uint32_t flag = in.Bit(p);
    p += 1;
    if (flag) {
      destination[i] = p + 7 <= streamBits ? static_cast<uint8_t>(in.Field(p, 8)) : 0;
      p += 8;
      i += 1;
      if (i > kOutputCap) {
        length = i;
        return false;
      }
    } else {
      if (p + 17 > streamBits) continue;
      uint32_t distance = in.Field(p, 12) + 1;
      uint32_t count = in.Field(p + 12, 6) + 3;
      p += 18;
      if (distance > i) continue;
      for (uint32_t k = 0; k < count; ++k) {
        destination[i] = destination[i - distance];
        i += 1;
        if (i > kOutputCap) {
          length = kOutputCap;
          return false;
        }
      }
    }
  }
  length = i;
  return true;
}

}  // namespace

// Made and freed once a package: built for size (this file is otherwise built for speed).
KESTRIN_COMPILED_FOR_SIZE tsmufflz::tsmufflz() : Heads{}, Slots{} {}

KESTRIN_COMPILED_FOR_SIZE tsmufflz::~tsmufflz() {
  for (ChainNode*& head : Heads) {
    while (head != nullptr) {
      ChainNode* next = head->Next;
      delete head;
      head = next;
    }
  }
}

bool tsmufflz::DecodeBlock(const uint8_t* source, std::size_t sourceBytes, uint8_t* destination,
                           uint32_t& length) const {
  const uint64_t streamBits = length;
  uint64_t p = 0;
  uint32_t i = 0;

  // Fast loop: three whole tokens per 64-bit load. It runs while those tokens lie entirely inside
  // the stream and the load inside the source, and while the output has room for three maximal
  // copies and the wide copy's overrun, so none of the careful tests below can apply in it.
  const uint64_t streamLimit = streamBits > 3 * kReferenceBits ? streamBits - 3 * kReferenceBits + 1 : 0;
  const uint64_t sourceLimit = sourceBytes >= 8 ? (uint64_t(sourceBytes) - 7) * 8 : 0;
  const uint64_t fastLimit = streamLimit < sourceLimit ? streamLimit : sourceLimit;
  constexpr uint32_t fastOutputLimit = kOutputCap - 3 * kMaxCopy - 16;
  while (p < fastLimit && i <= fastOutputLimit) {
    uint64_t bits = LoadBigEndian64(source + (p >> 3)) << (p & 7);
    // Written out three times rather than looped: the compiler keeps a loop here, and its counter
    // and branch cost more than the tokens on literal-heavy streams.
    auto token = [&]() __attribute__((always_inline)) {
      if (bits >> 63) {
        destination[i++] = static_cast<uint8_t>(bits >> 55);
        bits <<= kLiteralBits;
        p += kLiteralBits;
      } else {
        uint32_t distance = static_cast<uint32_t>((bits >> 51) & 0xFFF) + 1;
        uint32_t count = static_cast<uint32_t>((bits >> 45) & 0x3F) + 3;
        bits <<= kReferenceBits;
        p += kReferenceBits;
        if (distance <= i) {
          CopyMatchWide(destination + i, distance, count);
          i += count;
        }
      }
    };
    token();
    token();
    token();
  }

  return DecodeTail(source, sourceBytes, streamBits, p, destination, i, length);
}

}  // namespace kestrin
