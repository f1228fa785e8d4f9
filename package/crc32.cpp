#include "package/crc32.h"

#include "package/code_size.h"

namespace kestrin {

namespace {

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so eight bytes are
// folded in with eight lookups and no dependency between them. The 8 KB of tables are computed
// when the program starts (a few microseconds) rather than stored in it.
uint32_t kTables[8][256];  // filled once, before main

struct FillTables {
  KESTRIN_COMPILED_FOR_SIZE FillTables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      kTables[0][n] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t n = 0; n < 256; ++n) kTables[k][n] = (kTables[k - 1][n] >> 8) ^ kTables[0][kTables[k - 1][n] & 0xFF];
  }
} gFillTables;

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void Crc32::Update(const uint8_t* data, std::size_t size) {
  uint32_t c = state_;
  for (; size >= 8; data += 8, size -= 8) {
    const uint32_t low = Load32(data) ^ c;
    const uint32_t high = Load32(data + 4);
    c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
        kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
        kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
  }
  // At most seven bytes: a plain loop, not the compiler's unrolled copy of it.
#pragma clang loop unroll(disable)
  for (; size > 0; ++data, --size) c = kTables[0][(c ^ *data) & 0xFF] ^ (c >> 8);
  state_ = c;
}

uint32_t ComputeCrc32(const uint8_t* data, std::size_t size) {
  Crc32 crc;
  crc.Update(data, size);
  return crc.Value();
}

}  // namespace kestrin
