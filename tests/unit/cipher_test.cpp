/*
 * Checks the package's password cipher from its parts up to whole buffers. Contexts filled by hand
 * show the round function and the order of the halves, and contexts keyed from a password go
 * through chained encryption and decryption, which work in place on units of two 32-bit halves. A
 * slow chain built on DecryptBlock64 stands beside the fast one, so that an error in the
 * interleaving cannot hide. The computed digits of pi are compared with reference words, and a
 * fixed vector ties the whole to packages that already exist.
 */
#include "package/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "package/pi_digits.h"
#include "tests/unit/pi_reference_words.h"

namespace kestrin {
namespace {

// The context starts zeroed and lives on the heap, as its four tables of 256 words alone take 4
// KiB. A refused password is reported but does not stop the calling test.
std::unique_ptr<CipherContext> Keyed(std::string_view password) {
  auto context = std::make_unique<CipherContext>();
  EXPECT_TRUE(KeyCipherContext(*context, password));
  return context;
}

// Copies the halves in the machine's own byte order, left one first, and needs no alignment of the
// unit.
void PutUnit(uint8_t* unit, uint32_t left, uint32_t right) {
  std::memcpy(unit, &left, 4);
  std::memcpy(unit + 4, &right, 4);
}

std::pair<uint32_t, uint32_t> GetUnit(const uint8_t* unit) {
  uint32_t left, right;
  std::memcpy(&left, unit, 4);
  std::memcpy(&right, unit + 4, 4);
  return {left, right};
}

// Chained decryption written out unit by unit over DecryptBlock64, as the yardstick for the
// interleaved fast path.
void PlainDecryptBlockData(const CipherContext& c, uint8_t* data, int64_t bytes, uint32_t ivL, uint32_t ivR) {
  if (bytes < 8) return;
  uint32_t cL = ivL, cR = ivR;
  // Whole units only: 61 bytes give 7 units, and the last 5 bytes stay as they are.
  for (int64_t k = 0; k < bytes / 8; ++k) {
    auto [L, R] = GetUnit(data + 8 * k);
    // The encrypted halves are kept before the unit is overwritten, since the next unit is chained
    // on them and not on the decrypted ones.
    uint32_t sL = L, sR = R;
    DecryptBlock64(c, L, R);
    PutUnit(data + 8 * k, L ^ cL, R ^ cR);
    cL = sL;
    cR = sR;
  }
}

// With subkeys and tables all zero nothing is mixed in, so what remains is the exchange of the
// halves. A missing or additional exchange would show here at once.
TEST(Cipher, AllZeroContextOnlyExchangesTheHalves) {
  CipherContext zero{};
  uint32_t left = 0x11111111, right = 0x22222222;
  DecryptBlock64(zero, left, right);
  EXPECT_EQ(left, 0x22222222u);
  EXPECT_EQ(right, 0x11111111u);

  uint8_t unit[8];
  PutUnit(unit, 0x11111111, 0x22222222);
  DecryptBlockData(zero, unit, 8, 0xF0F0F0F0, 0x0F0F0F0F);
  // The start value is applied after the exchange: the left half becomes 0x22222222 ^ 0xF0F0F0F0 =
  // 0xD2D2D2D2, the right one 0x1E1E1E1E.
  EXPECT_EQ(GetUnit(unit), std::make_pair(0x22222222u ^ 0xF0F0F0F0u, 0x11111111u ^ 0x0F0F0F0Fu));
}

// Each table puts its index back at one byte position, so CipherF returns its input only if byte
// and table belong together. For 0x01020304 the parts are 0x04, 0x0300, 0x020000 and 0x01000000;
// with the tables in reverse order the result would be 0x04030201. The parts share no bits, so
// adding and XOR give the same here.
TEST(Cipher, LowestByteSelectsTheFirstTable) {
  CipherContext identity{};
  for (uint32_t j = 0; j < 256; ++j) {
    identity.Tables[0][j] = j;
    identity.Tables[1][j] = j * 256;
    identity.Tables[2][j] = j * 65536;
    identity.Tables[3][j] = j * 16777216;
  }
  for (uint32_t x : {0u, 1u, 0x01020304u, 0xDEADBEEFu, 0xFFFFFFFFu, 0x80000001u})
    EXPECT_EQ(CipherF(identity, x), x);
}

TEST(Cipher, ShortCountsLeaveDataUntouched) {
  auto context = Keyed("secret");
  for (int64_t count : {0, 1, 7}) {
    std::vector<uint8_t> data(8, 0x5A);
    DecryptBlockData(*context, data.data(), count, 1, 2);
    EncryptBlockData(*context, data.data(), count, 1, 2);
    EXPECT_EQ(data, std::vector<uint8_t>(8, 0x5A)) << count;
  }
  // Bytes after the last whole unit are left alone too.
  std::vector<uint8_t> data(13, 0x33);
  DecryptBlockData(*context, data.data(), 13, 1, 2);
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.end()), std::vector<uint8_t>(5, 0x33));
}

TEST(Cipher, SecondUnitChainsOnTheFirstEncryptedUnit) {
  auto context = Keyed("chain");
  uint8_t data[16];
  PutUnit(data, 0xAAAA0001, 0xBBBB0002);
  PutUnit(data + 8, 0xCCCC0003, 0xDDDD0004);
  uint8_t copy[16];
  std::memcpy(copy, data, 16);
  // Decrypts in place, so the first unit's encrypted halves must be saved before they are
  // overwritten. The expected values below are therefore worked out from the constants, not from
  // the buffer.
  DecryptBlockData(*context, data, 16, 0x1234, 0x5678);

  uint32_t L = 0xCCCC0003, R = 0xDDDD0004;
  DecryptBlock64(*context, L, R);
  EXPECT_EQ(GetUnit(data + 8), std::make_pair(L ^ 0xAAAA0001u, R ^ 0xBBBB0002u));
  L = 0xAAAA0001, R = 0xBBBB0002;
  DecryptBlock64(*context, L, R);
  EXPECT_EQ(GetUnit(data), std::make_pair(L ^ 0x1234u, R ^ 0x5678u));
}

// The chain must start from the values passed in and leave nothing behind in the context, so that
// blocks can be decrypted in any order.
TEST(Cipher, EveryBlockRestartsTheChain) {
  auto context = Keyed("restart");
  std::vector<uint8_t> first(64, 0x42), second(64, 0x42);
  DecryptBlockData(*context, first.data(), 64, 9, 10);
  DecryptBlockData(*context, second.data(), 64, 9, 10);
  EXPECT_EQ(first, second);
}

TEST(Cipher, RoundTripsAndMatchesThePlainChain) {
  std::mt19937 rng(7);
  // One to five units, then 7 and 9, reach the fast path's leftovers as well as its full steps; 61
  // adds a tail of 5 bytes that no call may change.
  for (int64_t bytes : {8, 16, 24, 32, 40, 56, 61, 72, 8192, 65536}) {
    // Lengths from 1 to 56, with bytes of any value, zero included.
    std::string password(1 + rng() % 56, '\0');
    for (char& c : password) c = char(rng());
    auto context = Keyed(password);
    std::vector<uint8_t> plain(static_cast<std::size_t>(bytes));
    for (auto& b : plain) b = uint8_t(rng());
    uint32_t ivL = rng(), ivR = rng();

    std::vector<uint8_t> data = plain;
    EncryptBlockData(*context, data.data(), bytes, ivL, ivR);
    // Without this, an encryption and decryption that both did nothing would pass the round trip.
    EXPECT_NE(data, plain);
    // Copied between encrypting and decrypting, so that both ways start from the same encrypted
    // bytes.
    std::vector<uint8_t> slow = data;
    DecryptBlockData(*context, data.data(), bytes, ivL, ivR);
    PlainDecryptBlockData(*context, slow.data(), bytes, ivL, ivR);
    EXPECT_EQ(data, plain) << bytes;
    EXPECT_EQ(slow, plain) << bytes;
  }
}

TEST(Cipher, KeyingTakesOneToFiftySixBytes) {
  CipherContext context{};
  EXPECT_FALSE(KeyCipherContext(context, ""));
  EXPECT_FALSE(KeyCipherContext(context, std::string(57, 'k')));
  EXPECT_EQ(context.Subkeys[0], 0u) << "a refused key leaves the context untouched";
  EXPECT_TRUE(KeyCipherContext(context, std::string(56, 'k')));
  EXPECT_TRUE(KeyCipherContext(context, "k"));
}

TEST(Cipher, ComputedDigitsOfPiAreThePublishedOnes) {
  std::vector<uint32_t> words(18 + 4 * 256);
  PiFractionWords(words.data(), words.size());
  EXPECT_TRUE(std::equal(std::begin(kPiSubkeys), std::end(kPiSubkeys), words.begin()));
  // The words run on without a gap: 18 subkeys, then the tables one after another, so entry j of
  // table t is word 18 + 256 * t + j.
  EXPECT_TRUE(std::equal(&kPiTables[0][0], &kPiTables[0][0] + 4 * 256, words.begin() + 18));
  // Fewer words are the same beginning.
  std::vector<uint32_t> few(3);
  // The leading words must not depend on how many are asked for, as they would if the precision
  // were cut too short.
  PiFractionWords(few.data(), few.size());
  EXPECT_EQ(few, std::vector<uint32_t>({0x243F6A88, 0x85A308D3, 0x13198A2E}));
}

// A fixed vector: keying, the round function and the unit packing must never change, or every
// encrypted package already made stops reading.
TEST(Cipher, PinnedVector) {
  auto context = Keyed("Kestrin password");
  uint8_t data[16] = {'K', 'E', 'S', 'T', 'R', 'I', 'N', '!', 0, 1, 2, 3, 4, 5, 6, 7};
  EncryptBlockData(*context, data, 16, 0x01234567, 0x89ABCDEF);
  const uint8_t expected[16] = {0x5F, 0x43, 0x9D, 0xF2, 0x7B, 0x0B, 0x97, 0xEF,
                                0x6A, 0x2A, 0x01, 0x65, 0x3F, 0xE5, 0x17, 0x88};
  // A change made alike to encryption and decryption still passes the round trip; only fixed bytes
  // reveal it.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 16), std::vector<uint8_t>(expected, expected + 16));
}

}  // namespace
}  // namespace kestrin
