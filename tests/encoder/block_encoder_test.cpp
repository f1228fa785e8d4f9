#include "tools/encoder/block_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "package/decoder.h"
#include "tests/support/reference_decoder.h"
#include "tests/support/sample_data.h"

namespace kestrin {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr EncoderLevel kLevels[] = {EncoderLevel::Fast, EncoderLevel::Default};

const char* Name(EncoderLevel level) { return level == EncoderLevel::Fast ? "Fast" : "Default"; }

Bytes Random(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Random bytes drawn from a two-letter alphabet: many long, slightly different repeats.
Bytes TwoLetters(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = rng() % 2 ? 'a' : 'b';
  return out;
}

// Little-endian 32-bit counters, as in tables of binary files.
Bytes Counters(std::size_t size) {
  Bytes out(size);
  for (std::size_t k = 0; k < size; ++k) out[k] = uint8_t((k / 4 * 3) >> (8 * (k % 4)));
  return out;
}

// `unit` random bytes repeated up to size bytes: every byte after the first unit equals the one
// exactly `unit` bytes before it.
Bytes Periodic(std::size_t unit, std::size_t size) {
  Bytes first = Random(unit, 77);
  Bytes out(size);
  for (std::size_t k = 0; k < size; ++k) out[k] = first[k % unit];
  return out;
}

struct Case {
  std::string name;
  Bytes content;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"three equal bytes", {7, 7, 7}},
      {"four equal bytes", {7, 7, 7, 7}},
      {"abc repeated", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a'}},
      {"all zero", Bytes(65536, 0)},
      {"all 0xFF, one short of a block", Bytes(65535, 0xFF)},
      {"random", Random(65536, 1)},
      {"two letters", TwoLetters(65536, 2)},
      {"counters", Counters(65536)},
      {"repeat at distance 4096", Periodic(4096, 65536)},
      {"repeat at distance 4097", Periodic(4097, 65536)},
      {"period 66", Periodic(66, 5000)},
      {"period 67", Periodic(67, 5000)},
  };
  for (std::size_t size : {7, 8, 9, 1000, 65535, 65536})
    cases.push_back({"text of " + std::to_string(size), test::SampleData(size, uint32_t(size))});
  return cases;
}

struct Decoded {
  uint32_t length = 0;
  Bytes out;
};

Decoded Decode(const EncodedBlock& block) {
  static const auto decoder = std::make_unique<tsmufflz>();
  Decoded d{block.BitCount, Bytes(tsmufflz::kDestinationBytes, 0xEE)};
  decoder->DecodeBlock(block.Data.data(), block.Data.size(), d.out.data(), d.length);
  d.out.resize(std::min<std::size_t>(d.length, d.out.size()));
  return d;
}

Decoded DecodeReference(const EncodedBlock& block) {
  Decoded d{block.BitCount, Bytes(tsmufflz::kDestinationBytes, 0xEE)};
  test::ReferenceDecodeBlock(block.Data.data(), block.Data.size(), d.out.data(), d.length);
  d.out.resize(std::min<std::size_t>(d.length, d.out.size()));
  return d;
}

// Fill rule of block data: the stream rounded up to whole 8-byte units, every bit after it zero.
void ExpectZeroFilled(const EncodedBlock& block) {
  ASSERT_EQ(block.Data.size(), (std::size_t(block.BitCount) + 63) / 64 * 8);
  for (std::size_t bit = block.BitCount; bit < block.Data.size() * 8; ++bit)
    ASSERT_EQ((block.Data[bit / 8] >> (7 - bit % 8)) & 1, 0) << "fill bit " << bit;
}

TEST(EncodeBlock, EveryCaseDecodesBackToItsContent) {
  for (const Case& c : Cases()) {
    for (EncoderLevel level : kLevels) {
      SCOPED_TRACE(c.name + ", " + Name(level));
      EncodedBlock block = EncodeBlock(c.content.data(), c.content.size(), level);
      ExpectZeroFilled(block);
      EXPECT_LE(block.BitCount, 9 * c.content.size())
          << "worse than storing every byte as a literal";
      Decoded fast = Decode(block);
      Decoded plain = DecodeReference(block);
      EXPECT_EQ(fast.length, c.content.size());
      EXPECT_EQ(plain.length, c.content.size());
      EXPECT_TRUE(fast.out == c.content);
      EXPECT_TRUE(plain.out == c.content);
    }
  }
}

TEST(EncodeBlock, UsesTheWholeWindowAndNothingBeyondIt) {
  for (EncoderLevel level : kLevels) {
    SCOPED_TRACE(Name(level));
    // 4,096 literals, then every further byte copied from exactly 4,096 behind: 61,440 bytes in
    // 931 references of at most 66 bytes.
    Bytes within = Periodic(4096, 65536);
    EXPECT_LE(EncodeBlock(within.data(), within.size(), level).BitCount, 4096u * 9 + 931 * 19);
    // One byte further the copies are out of reach, and random bytes leave nothing else to find.
    Bytes beyond = Periodic(4097, 65536);
    EXPECT_GT(EncodeBlock(beyond.data(), beyond.size(), level).BitCount, 65536u * 9 * 99 / 100);
  }
}

TEST(EncodeBlock, RunsOfOneByteTakeFullLengthReferences) {
  // One literal, then 65,535 bytes in references of at most 66: 993 of them.
  Bytes zeros(65536, 0);
  for (EncoderLevel level : kLevels)
    EXPECT_EQ(EncodeBlock(zeros.data(), zeros.size(), level).BitCount, 9u + 993 * 19)
        << Name(level);
}

// The fewest bits any stream can take for content: every literal and every reference (each
// length at each distance) considered at every position.
uint32_t OptimalBits(const Bytes& content) {
  const std::size_t n = content.size();
  std::vector<uint32_t> cost(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    cost[i] = 9 + cost[i + 1];
    for (std::size_t distance = 1; distance <= 4096 && distance <= i; ++distance) {
      for (std::size_t length = 1; length <= 66 && i + length <= n; ++length) {
        if (content[i + length - 1] != content[i + length - 1 - distance]) break;
        if (length >= 3) cost[i] = std::min(cost[i], 19 + cost[i + length]);
      }
    }
  }
  return cost[0];
}

TEST(EncodeBlock, DefaultLevelComesWithinATenthOfAPercentOfTheShortestStream) {
  // The finder of short matches keeps one position per hash, so a collision can cost it a match
  // of three or four bytes now and then; the longer ones it finds exactly.
  std::vector<Bytes> inputs = {test::SampleData(3000, 11), test::SampleData(3000, 12),
                               Periodic(5, 700), Random(2000, 3)};
  // Text whose repeats lie 4,000 to 4,200 bytes apart, at the edge of the window.
  Bytes far = test::SampleData(4200, 13);
  Bytes tail = test::SampleData(1500, 14);
  far.insert(far.end(), tail.begin(), tail.end());
  inputs.push_back(far);
  for (const Bytes& content : inputs) {
    EncodedBlock block = EncodeBlock(content.data(), content.size(), EncoderLevel::Default);
    uint32_t optimal = OptimalBits(content);
    EXPECT_GE(block.BitCount, optimal) << content.size() << " bytes";
    EXPECT_LE(block.BitCount, optimal + optimal / 1000) << content.size() << " bytes";
    EXPECT_TRUE(Decode(block).out == content);
  }
}

TEST(EncodeBlock, ThreadsEncodingAtOnceGetTheSameStreams) {
  std::vector<Bytes> blocks;
  for (uint32_t seed = 0; seed < 8; ++seed)
    blocks.push_back(test::SampleData(65536 - seed * 1000, seed));
  std::vector<EncodedBlock> alone;
  for (const Bytes& b : blocks)
    for (EncoderLevel level : kLevels) alone.push_back(EncodeBlock(b.data(), b.size(), level));

  std::vector<std::vector<EncodedBlock>> together(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < together.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int pass = 0; pass < 3; ++pass) {
        together[t].clear();
        for (const Bytes& b : blocks)
          for (EncoderLevel level : kLevels)
            together[t].push_back(EncodeBlock(b.data(), b.size(), level));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& results : together) {
    ASSERT_EQ(results.size(), alone.size());
    for (std::size_t k = 0; k < alone.size(); ++k) {
      EXPECT_EQ(results[k].BitCount, alone[k].BitCount);
      EXPECT_TRUE(results[k].Data == alone[k].Data);
    }
  }
}

TEST(EncodeBlock, AThreadThatEncodedAMillionBlocksStillMatchesAFreshOne) {
  Bytes content = test::SampleData(65536, 21);
  EncodedBlock fresh;
  std::thread([&] {
    fresh = EncodeBlock(content.data(), content.size(), EncoderLevel::Default);
  }).join();

  EncodedBlock later;
  std::thread([&] {
    // Tiny blocks: the thread's working state goes through more than 4 GiB of position numbers.
    const uint8_t tiny[3] = {1, 2, 1};
    for (int k = 0; k < 1100000; ++k)
      EncodeBlock(tiny, 1 + k % 3, k % 2 ? EncoderLevel::Fast : EncoderLevel::Default);
    later = EncodeBlock(content.data(), content.size(), EncoderLevel::Default);
  }).join();
  EXPECT_EQ(later.BitCount, fresh.BitCount);
  EXPECT_TRUE(later.Data == fresh.Data);
  EXPECT_TRUE(Decode(later).out == content);
}

TEST(EncodeBlock, RefusesMoreThanOneBlock) {
  Bytes content(65537, 1);
  EXPECT_THROW(EncodeBlock(content.data(), content.size(), EncoderLevel::Default),
               std::length_error);
}

}  // namespace
}  // namespace kestrin
