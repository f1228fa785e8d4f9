#include "package/cipher.h"

#include <cstring>
#include <vector>

#include "package/code_size.h"
#include "package/pi_digits.h"

namespace kestrin {

namespace {

inline uint32_t LoadLittle32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void StoreLittle32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t F(const uint32_t (*t)[256], uint32_t x) {
  return ((t[0][x & 0xFF] + t[1][(x >> 8) & 0xFF]) ^ t[2][(x >> 16) & 0xFF]) + t[3][x >> 24];
}

// Decrypts W units at once. The units of a CBC block are independent under decryption, so their
// rounds interleave and the table look-ups of one unit overlap with those of the others. Rounds
// are taken in pairs, which leaves the halves in place of the exchange after every round.
template <int W>
inline void DecryptUnits(const CipherContext& c, uint32_t* L, uint32_t* R) {
  const uint32_t* P = c.Subkeys;
  for (int i = 17; i >= 2; i -= 2) {
    for (int w = 0; w < W; ++w) {
      L[w] ^= P[i];
      R[w] ^= F(c.Tables, L[w]);
      R[w] ^= P[i - 1];
      L[w] ^= F(c.Tables, R[w]);
    }
  }
  for (int w = 0; w < W; ++w) {
    uint32_t left = R[w] ^ P[0];
    R[w] = L[w] ^ P[1];
    L[w] = left;
  }
}

}  // namespace

KESTRIN_COMPILED_FOR_SIZE bool KeyCipherContext(CipherContext& context, std::string_view password) {
  if (password.size() < kMinPasswordBytes || password.size() > kMaxPasswordBytes) return false;
  // The subkeys and then the four tables start as the fractional hexadecimal digits of pi.
  std::vector<uint32_t> pi(18 + 4 * 256);
  PiFractionWords(pi.data(), pi.size());
  std::memcpy(context.Subkeys, pi.data(), sizeof context.Subkeys);
  std::memcpy(context.Tables, pi.data() + 18, sizeof context.Tables);

  std::size_t k = 0;
  for (uint32_t& subkey : context.Subkeys) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      word = (word << 8) | static_cast<uint8_t>(password[k]);
      k = (k + 1) % password.size();
    }
    subkey ^= word;
  }

  uint32_t left = 0, right = 0;
  for (std::size_t i = 0; i < 18; i += 2) {
    EncryptBlock64(context, left, right);
    context.Subkeys[i] = left;
    context.Subkeys[i + 1] = right;
  }
  for (auto& table : context.Tables) {
    for (std::size_t i = 0; i < 256; i += 2) {
      EncryptBlock64(context, left, right);
      table[i] = left;
      table[i + 1] = right;
    }
  }
  return true;
}

KESTRIN_COMPILED_FOR_SIZE uint32_t CipherF(const CipherContext& context, uint32_t x) { return F(context.Tables, x); }

KESTRIN_COMPILED_FOR_SIZE void EncryptBlock64(const CipherContext& context, uint32_t& left, uint32_t& right) {
  uint32_t L = left, R = right;
  for (int i = 0; i < 16; ++i) {
    L ^= context.Subkeys[i];
    R ^= F(context.Tables, L);
    uint32_t t = L;
    L = R;
    R = t;
  }
  uint32_t t = L;
  L = R;
  R = t;
  R ^= context.Subkeys[16];
  L ^= context.Subkeys[17];
  left = L;
  right = R;
}

KESTRIN_COMPILED_FOR_SIZE void DecryptBlock64(const CipherContext& context, uint32_t& left, uint32_t& right) {
  uint32_t L = left, R = right;
  for (int i = 17; i >= 2; --i) {
    L ^= context.Subkeys[i];
    R ^= F(context.Tables, L);
    uint32_t t = L;
    L = R;
    R = t;
  }
  uint32_t t = L;
  L = R;
  R = t;
  R ^= context.Subkeys[1];
  L ^= context.Subkeys[0];
  left = L;
  right = R;
}

KESTRIN_COMPILED_FOR_SIZE void EncryptBlockData(const CipherContext& context, uint8_t* data, int64_t byteCount,
                      uint32_t ivLeft, uint32_t ivRight) {
  if (byteCount < 8) return;
  const int64_t units = byteCount / 8;
  uint32_t cL = ivLeft, cR = ivRight;
  for (int64_t k = 0; k < units; ++k) {
    uint8_t* unit = data + 8 * k;
    uint32_t L = LoadLittle32(unit) ^ cL;
    uint32_t R = LoadLittle32(unit + 4) ^ cR;
    EncryptBlock64(context, L, R);
    StoreLittle32(unit, L);
    StoreLittle32(unit + 4, R);
    cL = L;
    cR = R;
  }
}

void DecryptBlockData(const CipherContext& context, uint8_t* data, int64_t byteCount,
                      uint32_t ivLeft, uint32_t ivRight) {
  if (byteCount < 8) return;
  constexpr int W = 4;
  const int64_t units = byteCount / 8;
  uint32_t cL = ivLeft, cR = ivRight;
  int64_t k = 0;
  for (; k + W <= units; k += W) {
    uint8_t* unit = data + 8 * k;
    uint32_t L[W], R[W], sL[W], sR[W];
    for (int w = 0; w < W; ++w) {
      sL[w] = L[w] = LoadLittle32(unit + 8 * w);
      sR[w] = R[w] = LoadLittle32(unit + 8 * w + 4);
    }
    DecryptUnits<W>(context, L, R);
    for (int w = 0; w < W; ++w) {
      StoreLittle32(unit + 8 * w, L[w] ^ cL);
      StoreLittle32(unit + 8 * w + 4, R[w] ^ cR);
      cL = sL[w];
      cR = sR[w];
    }
  }
  for (; k < units; ++k) {
    uint8_t* unit = data + 8 * k;
    uint32_t L = LoadLittle32(unit), R = LoadLittle32(unit + 4);
    uint32_t sL = L, sR = R;
    DecryptUnits<1>(context, &L, &R);
    StoreLittle32(unit, L ^ cL);
    StoreLittle32(unit + 4, R ^ cR);
    cL = sL;
    cR = sR;
  }
}

}  // namespace kestrin
