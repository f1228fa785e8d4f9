// The block cipher of encrypted packages: a 16-round Feistel cipher of the Blowfish kind in
// cipher-block chaining over 8-byte units.
//
// It differs from published Blowfish in two ways that the package format fixes: the round
// function takes table T0 with the lowest byte of its input and T3 with the highest, and each
// unit's halves are little-endian 32-bit values (L = bytes 0..3, R = bytes 4..7). Every block of
// a file restarts the chain from the file's (IVLeft, IVRight).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrin {

struct CipherContext {
  uint32_t Tables[4][256];  // T0..T3
  uint32_t Subkeys[18];     // P[0]..P[17]
};

inline constexpr std::size_t kMinPasswordBytes = 1;
inline constexpr std::size_t kMaxPasswordBytes = 56;

// Keys the context from a password of 1 to 56 bytes by the standard Blowfish key expansion, run
// with this cipher's own round function. False (context untouched) for any other length.
bool KeyCipherContext(CipherContext& context, std::string_view password);

uint32_t CipherF(const CipherContext& context, uint32_t x);

void EncryptBlock64(const CipherContext& context, uint32_t& left, uint32_t& right);
void DecryptBlock64(const CipherContext& context, uint32_t& left, uint32_t& right);

// Chained en/decryption of the first byteCount / 8 whole units of data, in place, starting from
// (ivLeft, ivRight). Fewer than 8 bytes, and bytes after the last whole unit, are left unchanged.
void EncryptBlockData(const CipherContext& context, uint8_t* data, int64_t byteCount,
                      uint32_t ivLeft, uint32_t ivRight);
void DecryptBlockData(const CipherContext& context, uint8_t* data, int64_t byteCount,
                      uint32_t ivLeft, uint32_t ivRight);

}  // namespace kestrin
