#include "package/decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/greedy_encoder.h"
#include "tests/support/reference_decoder.h"
#include "tests/support/sample_data.h"

namespace kestrin {
namespace {

using test::BitWriter;

struct Decoded {
  uint32_t length;
  bool whole;  // the whole stream was decoded, not cut at the output cap
  std::vector<uint8_t> out;  // the whole 65,537-byte destination
};

// Decodes with the fast decoder into a destination pre-filled with fill.
Decoded Decode(const std::vector<uint8_t>& source, uint32_t bits, uint8_t fill = 0xEE) {
  static const auto decoder = std::make_unique<tsmufflz>();
  Decoded d{bits, false, std::vector<uint8_t>(tsmufflz::kDestinationBytes, fill)};
  d.whole = decoder->DecodeBlock(source.data(), source.size(), d.out.data(), d.length);
  return d;
}

Decoded DecodeReference(const std::vector<uint8_t>& source, uint32_t bits, uint8_t fill = 0xEE) {
  Decoded d{bits, false, std::vector<uint8_t>(tsmufflz::kDestinationBytes, fill)};
  test::ReferenceDecodeBlock(source.data(), source.size(), d.out.data(), d.length);
  return d;
}

std::vector<uint8_t> Head(const Decoded& d) { return {d.out.begin(), d.out.begin() + d.length}; }

TEST(DecodeBlock, EmptyStreamGivesNothing) {
  EXPECT_EQ(Decode({0, 0, 0, 0, 0, 0, 0, 0}, 0).length, 0u);
  EXPECT_EQ(Decode({}, 0).length, 0u);
}

TEST(DecodeBlock, SingleLiteral) {
  BitWriter w;
  w.Literal(0x41);
  ASSERT_EQ(w.BitCount(), 9u);
  EXPECT_EQ(Head(Decode(w.Padded(), 9)), std::vector<uint8_t>{0x41});
}

TEST(DecodeBlock, ShortDistanceRepeatsTheLastByte) {
  BitWriter w;
  w.Literal('x');
  w.Reference(1, 66);
  EXPECT_EQ(Head(Decode(w.Padded(), w.BitCount())), std::vector<uint8_t>(67, 'x'));
}

TEST(DecodeBlock, OverlappingCopiesRepeatAPattern) {
  BitWriter w;
  for (uint8_t c : {'a', 'b', 'c'}) w.Literal(c);
  w.Reference(3, 10);
  std::string text(reinterpret_cast<const char*>(Head(Decode(w.Padded(), w.BitCount())).data()), 13);
  EXPECT_EQ(text, "abcabcabcabca");
}

TEST(DecodeBlock, ReferenceBeforeTheOutputConsumesItsBitsAndWritesNothing) {
  BitWriter w;
  w.Literal('a');
  w.Reference(2, 5);  // reaches one byte before the start
  w.Literal('b');
  EXPECT_EQ(Head(Decode(w.Padded(), w.BitCount())), (std::vector<uint8_t>{'a', 'b'}));
}

TEST(DecodeBlock, TrailingZeroBitsAreConsumedAsIncompleteReferences) {
  for (uint32_t extra = 1; extra <= 17; ++extra) {
    BitWriter w;
    w.Literal('z');
    Decoded d = Decode(w.Padded(), w.BitCount() + extra);
    EXPECT_EQ(Head(d), std::vector<uint8_t>{'z'}) << extra << " trailing bits";
  }
}

TEST(DecodeBlock, TokensMayEndOneBitAfterTheStream) {
  // A literal with seven of its eight bits inside takes the eighth from the fill.
  BitWriter lit;
  lit.Literal(0x41);
  lit.Bits(0, 7);
  EXPECT_EQ(Head(Decode(lit.Padded(), 8)), std::vector<uint8_t>{0x41});
  std::vector<uint8_t> withFill = lit.Padded();
  withFill[1] &= 0x7F;  // bit 8: the literal's last bit, just after the 8-bit stream
  EXPECT_EQ(Head(Decode(withFill, 8)), std::vector<uint8_t>{0x40});

  // A reference with 17 of its 18 field bits inside takes the last one from the fill.
  BitWriter ref;
  ref.Literal('q');
  ref.Reference(1, 4);  // length field 000001: its last bit is the one past the stream
  Decoded d = Decode(ref.Padded(), ref.BitCount() - 1);
  EXPECT_EQ(Head(d), std::vector<uint8_t>(5, 'q'));
}

TEST(DecodeBlock, LiteralWithFewerThanSevenBitsInsideStoresZero) {
  BitWriter w;
  w.Literal('a');
  w.Literal(0xFF);
  Decoded d = Decode(w.Padded(), 9 + 1 + 6);  // six bits of the second literal inside
  EXPECT_EQ(Head(d), (std::vector<uint8_t>{'a', 0}));
}

TEST(DecodeBlock, OutputStopsAtTheCapAfterALiteral) {
  // One literal and references up to exactly 65,536 bytes, then two more literals.
  BitWriter exact;
  exact.Literal(7);
  uint32_t produced = 1;
  while (produced + 66 <= 65536) exact.Reference(1, 66), produced += 66;
  if (produced < 65536) exact.Reference(1, 65536 - produced), produced = 65536;
  exact.Literal(9);
  exact.Literal(10);
  Decoded d = Decode(exact.Padded(), exact.BitCount());
  EXPECT_EQ(d.length, 65537u);
  EXPECT_EQ(d.out[65536], 9);
  EXPECT_FALSE(d.whole);
}

TEST(DecodeBlock, OutputStopsAtTheCapAfterAReference) {
  BitWriter w;
  w.Literal(5);
  for (int k = 0; k < 1000; ++k) w.Reference(1, 66);
  Decoded d = Decode(w.Padded(), w.BitCount());
  EXPECT_EQ(d.length, 65536u);
  EXPECT_EQ(d.out[65536], 5);
  EXPECT_FALSE(d.whole);
}

TEST(DecodeBlock, NeverReadsPastTheSourceItIsGiven) {
  // Bits past the end of the source read as 0; the stream length may claim far more.
  BitWriter w;
  w.Literal('k');
  std::vector<uint8_t> exact = {w.Padded()[0], w.Padded()[1]};
  Decoded d = Decode(exact, 0xFFFFFFFFu);
  Decoded r = DecodeReference(exact, 0xFFFFFFFFu);
  EXPECT_EQ(d.length, 65536u);  // zero bits are distance-1 references repeating 'k'
  EXPECT_EQ(Head(d), Head(r));
  EXPECT_EQ(Decode({}, 0xFFFFFFFFu).length, 0u);
}

TEST(DecodeBlock, FullBlocksRoundTripThroughTheEncoder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<uint8_t> content = test::SampleData(65536 + 1000, seed);
    for (std::size_t size : {std::size_t(65536), std::size_t(1000), std::size_t(1)}) {
      test::BitWriter w = test::GreedyEncode(content.data(), size);
      Decoded d = Decode(w.Padded(), w.BitCount());
      ASSERT_EQ(d.length, size);
      EXPECT_TRUE(d.whole);
      EXPECT_TRUE(std::equal(content.begin(), content.begin() + std::ptrdiff_t(size), d.out.begin()));
    }
  }
}

// The fast decoder must give exactly the plain algorithm's result, whatever the input.
TEST(DecodeBlock, MatchesTheReferenceOnRandomStreams) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> source(rng() % 600);
    int style = round % 3;
    for (auto& b : source) {
      // Plain noise, mostly literals, or mostly short references.
      b = uint8_t(rng());
      if (style == 1) b |= 0x80;
      if (style == 2) b &= 0x7F;
    }
    // Stream lengths inside the source, just past it, or far beyond it.
    uint32_t bits = uint32_t(rng() % (source.size() * 8 + 40));
    if (round % 5 == 0) bits = uint32_t(source.size() * 8 + rng() % 2000000);
    Decoded fast = Decode(source, bits, uint8_t(round));
    Decoded plain = DecodeReference(source, bits, uint8_t(round));
    ASSERT_EQ(fast.length, plain.length) << "round " << round;
    ASSERT_EQ(Head(fast), Head(plain)) << "round " << round;
    if (fast.length >= 65536) {
      ASSERT_EQ(fast.out[65536], plain.out[65536]);
    }
  }
}

TEST(DecodeBlock, MatchesTheReferenceOnLongValidStreams) {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    BitWriter w;
    uint32_t produced = 0;
    while (produced < 70000) {
      if (produced == 0 || rng() % 3 == 0) {
        w.Literal(uint8_t(rng()));
        produced += 1;
      } else {
        uint32_t distance = 1 + (rng() % 2 ? rng() % 16 : rng() % 4096);
        uint32_t length = 3 + rng() % 64;
        w.Reference(distance, length);
        if (distance <= produced) produced += length;
      }
    }
    std::vector<uint8_t> source = w.Padded();
    Decoded fast = Decode(source, w.BitCount());
    Decoded plain = DecodeReference(source, w.BitCount());
    ASSERT_EQ(fast.length, plain.length);
    ASSERT_EQ(Head(fast), Head(plain));
    ASSERT_EQ(fast.out[65536], plain.out[65536]);
  }
}

TEST(Tsmufflz, StartsEmptyAndFreesItsChains) {
  auto decoder = std::make_unique<tsmufflz>();
  for (auto* head : decoder->Heads) ASSERT_EQ(head, nullptr);
  for (auto* slot : decoder->Slots) ASSERT_EQ(slot, nullptr);
  // Nodes linked from a head belong to the instance; the sanitizer build checks they are freed.
  decoder->Heads[7] = new tsmufflz::ChainNode{1, 2, new tsmufflz::ChainNode{3, 4, nullptr, 0}, 0};
}

}  // namespace
}  // namespace kestrin
