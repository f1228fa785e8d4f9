#include "package/cipher.h"

#include <cstring>
#include <memory>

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

// The bytes are taken from a 64-bit copy of x: gcc then indexes the tables with them as they are,
// where from a 32-bit value it zero-extends many of them once more (x86-64; the same code on i686).
inline uint32_t F(const uint32_t (*t)[256], uint32_t x) {
  const uint64_t y = x;
  return ((t[0][y & 0xFF] + t[1][(y >> 8) & 0xFF]) ^ t[2][(y >> 16) & 0xFF]) + t[3][y >> 24];
}

// Where the build asks for it (the native tools), the eight round pairs of the four-unit loop are
// written out in full: the subkeys become fixed offsets and the loop's counting goes, which
// decrypts some 7% faster on x86-64. setup.exe keeps the loop: written out, its decryption is
// 3.4 KB larger on i686 and no faster there (it has too few registers for four units either way).
#if defined(KESTRIN_CIPHER_UNROLL_ROUNDS)
#define KESTRIN_CIPHER_ROUND_LOOP _Pragma("GCC unroll 8")
#else
#define KESTRIN_CIPHER_ROUND_LOOP
#endif

// One unit's halves, held in registers through the rounds.
struct Unit {
  uint32_t L, R;
};

inline Unit LoadUnit(const uint8_t* p) { return {LoadLittle32(p), LoadLittle32(p + 4)}; }

// Two rounds of decryption with subkeys (first, second). Taken in pairs, the rounds leave the
// halves in place of the exchange after every round.
inline void DecryptRoundPair(const uint32_t (*t)[256], Unit& u, uint32_t first, uint32_t second) {
  u.L ^= first;
  u.R ^= F(t, u.L) ^ second;
  u.L ^= F(t, u.R);
}

// The last exchange and whitening, then the chaining value c, into the unit's place at p.
inline void StorePlain(uint8_t* p, const uint32_t* P, const Unit& u, const Unit& c) {
  StoreLittle32(p, u.R ^ P[0] ^ c.L);
  StoreLittle32(p + 4, u.L ^ P[1] ^ c.R);
}

}  // namespace

KESTRIN_COMPILED_FOR_SIZE bool KeyCipherContext(CipherContext& context, std::string_view password) {
  if (password.size() < kMinPasswordBytes || password.size() > kMaxPasswordBytes) return false;
  // The subkeys and then the four tables start as the fractional hexadecimal digits of pi.
  constexpr std::size_t kWords = 18 + 4 * 256;
  const std::unique_ptr<uint32_t[]> pi(new uint32_t[kWords]);
  PiFractionWords(pi.get(), kWords);
  std::memcpy(context.Subkeys, pi.get(), sizeof context.Subkeys);
  std::memcpy(context.Tables, pi.get() + 18, sizeof context.Tables);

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

namespace {

// The units of a chain are independent under decryption, so four of them go through the rounds
// together and the table look-ups of one overlap with those of the others. Each unit is a named
// local, never an array element, so that the compilers keep the halves in registers (given an
// array, gcc -O2 vectorises the rounds into slow emulated gathers through the stack). Four units
// from p, in place, chained on from chain, which becomes the last one's cipher text. A function of
// its own: inside the caller's loop clang allocates the rounds' registers worse on i686.
__attribute__((noinline)) void DecryptFourUnits(const CipherContext& context, uint8_t* p, Unit& chain) {
  const uint32_t(*t)[256] = context.Tables;
  const uint32_t* P = context.Subkeys;
  const Unit c0 = LoadUnit(p), c1 = LoadUnit(p + 8), c2 = LoadUnit(p + 16), c3 = LoadUnit(p + 24);
  Unit u0 = c0, u1 = c1, u2 = c2, u3 = c3;
  KESTRIN_CIPHER_ROUND_LOOP
  for (int i = 17; i >= 2; i -= 2) {
    const uint32_t first = P[i], second = P[i - 1];
    DecryptRoundPair(t, u0, first, second);
    DecryptRoundPair(t, u1, first, second);
    DecryptRoundPair(t, u2, first, second);
    DecryptRoundPair(t, u3, first, second);
  }
  StorePlain(p, P, u0, chain);
  StorePlain(p + 8, P, u1, c0);
  StorePlain(p + 16, P, u2, c1);
  StorePlain(p + 24, P, u3, c2);
  chain = c3;
}

}  // namespace

// The last one to three units go through the same rounds from a copy, whose units past the data
// are left out of the result: one body of rounds, not a second one for the tail. Built for size:
// the time goes to the rounds, once a call per 32 bytes.
KESTRIN_COMPILED_FOR_SIZE void DecryptBlockData(const CipherContext& context, uint8_t* data, int64_t byteCount,
                      uint32_t ivLeft, uint32_t ivRight) {
  Unit chain{ivLeft, ivRight};
  for (int64_t left = byteCount / 8 * 8; left > 0; left -= 32, data += 32) {
    if (left >= 32) {
      DecryptFourUnits(context, data, chain);
      continue;
    }
    uint8_t tail[32] = {};
    std::memcpy(tail, data, std::size_t(left));
    DecryptFourUnits(context, tail, chain);
    std::memcpy(data, tail, std::size_t(left));
  }
}

}  // namespace kestrin
