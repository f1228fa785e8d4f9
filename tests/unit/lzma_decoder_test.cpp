// The raw LZMA decoder against liblzma: streams liblzma's encoder makes decode
// back to their data; damaged streams fail as liblzma's decoder fails them, without touching
// memory outside the buffers; the filter gives liblzma's bytes however the data is cut.
#include "package/lzma_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/lzma_reference.h"
#include "tests/support/sample_data.h"

namespace kestrin {
namespace {

using test::LzmaSettings;

// A destination with guard bytes on both sides, to see that nothing is written outside it.
struct GuardedOutput {
  static constexpr std::size_t kGuard = 64;
  static constexpr uint8_t kFill = 0xA5;
  std::vector<uint8_t> bytes;
  explicit GuardedOutput(std::size_t size) : bytes(size + 2 * kGuard, kFill) {}
  uint8_t* data() { return bytes.data() + kGuard; }
  std::size_t size() const { return bytes.size() - 2 * kGuard; }
  std::vector<uint8_t> content() const { return {bytes.begin() + kGuard, bytes.end() - kGuard}; }
  bool GuardsIntact() const {
    auto intact = [](auto first, auto last) { return std::all_of(first, last, [](uint8_t b) { return b == kFill; }); };
    return intact(bytes.begin(), bytes.begin() + kGuard) && intact(bytes.end() - kGuard, bytes.end());
  }
};

// Decodes with ours from an exactly sized copy of the stream (so a read past it is caught by the
// address sanitizer) into a guarded destination.
bool Decode(const std::vector<uint8_t>& stream, std::size_t size, uint8_t properties, std::vector<uint8_t>* out = nullptr) {
  std::vector<uint8_t> source(stream);
  GuardedOutput destination(size);
  const bool decoded = DecodeLzma(source.data(), source.size(), destination.data(), size, properties);
  EXPECT_TRUE(destination.GuardsIntact()) << "wrote outside the destination";
  if (out != nullptr) *out = destination.content();
  return decoded;
}

bool DecodeWithLiblzma(const std::vector<uint8_t>& stream, std::size_t size, uint8_t properties) {
  std::vector<uint8_t> out(size);
  return test::LzmaDecodeReference(stream.data(), stream.size(), out.data(), size, properties);
}

// This test program itself: real x86-64 code and data.
const std::vector<uint8_t>& ProgramBytes() {
  static const std::vector<uint8_t> bytes = test::ReadAll("/proc/self/exe");
  return bytes;
}

// Sources of this repository, concatenated: real text.
const std::vector<uint8_t>& SourceText() {
  static const std::vector<uint8_t> text = [] {
    std::vector<uint8_t> all;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KESTRIN_SOURCE_DIR "/package"))
      if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      const std::vector<uint8_t> file = test::ReadAll(path);
      all.insert(all.end(), file.begin(), file.end());
    }
    return all;
  }();
  return text;
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& data, std::size_t size) {
  return {data.begin(), data.begin() + std::min(size, data.size())};
}

std::vector<uint8_t> Random(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Short runs from a few earlier places and a few byte values: many repeated-distance matches
// (rep1-rep3), short repeats and literals right after matches.
std::vector<uint8_t> Patterned(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const std::size_t back = 1 + rng() % 4 * (1 + rng() % 3);
    if (out.size() >= back && rng() % 3 != 0) {
      for (unsigned k = 2 + rng() % 6; k != 0 && out.size() < size; --k) out.push_back(out[out.size() - back]);
    } else {
      out.push_back(uint8_t("\x00\x01\xFF\x41"[rng() % 4]));
    }
  }
  return out;
}

struct Data {
  const char* name;
  std::vector<uint8_t> bytes;
};

const std::vector<Data>& DataSets() {
  static const std::vector<Data> sets = [] {
    std::vector<Data> s;
    s.push_back({"empty", {}});
    s.push_back({"one byte", {0x42}});
    s.push_back({"two bytes", {0x42, 0x42}});
    s.push_back({"zeros", std::vector<uint8_t>(300000, 0)});  // longest matches, rep0 over and over
    s.push_back({"random", Random(70000, 1)});                // literals only
    s.push_back({"patterned", Patterned(200000, 2)});
    s.push_back({"sample", test::SampleData(400000, 3)});
    s.push_back({"sources", Head(SourceText(), 600000)});
    s.push_back({"program", Head(ProgramBytes(), 1500000)});
    return s;
  }();
  return sets;
}

struct Case {
  LzmaSettings settings;
  const char* what;
};

// lc/lp/pb across their range (lc + lp <= 4), dictionaries smaller and larger than the data, and
// the encoder's fast and thorough modes.
const Case kCases[] = {
    {{3, 0, 2, 1u << 23, 6}, "the usual lc3 lp0 pb2, 8 MB dictionary"},
    {{0, 0, 0, 1u << 16, 6}, "lc0 lp0 pb0, 64 KB dictionary"},
    {{4, 0, 4, 1u << 20, 6}, "lc4 pb4"},
    {{0, 4, 0, 1u << 20, 6}, "lp4"},
    {{1, 3, 1, 1u << 20, 6}, "lc1 lp3 pb1"},
    {{2, 2, 3, LZMA_DICT_SIZE_MIN, 6}, "lc2 lp2 pb3, 4 KB dictionary"},
    {{3, 0, 2, 1u << 22, 1}, "fast mode, preset 1"},
    {{3, 0, 2, 1u << 22, 9 | LZMA_PRESET_EXTREME}, "preset 9 extreme"},
};

TEST(DecodeLzma, DecodesWhatLiblzmaEncodes) {
  for (const Case& c : kCases) {
    for (const Data& data : DataSets()) {
      SCOPED_TRACE(std::string(c.what) + ", " + data.name);
      // The thorough modes spend most of the time; the large sets once each are enough there.
      if (c.settings.preset != 6 && data.bytes.size() > 500000) continue;
      const std::vector<uint8_t> stream = test::LzmaEncode(data.bytes, c.settings);
      std::vector<uint8_t> out;
      ASSERT_TRUE(Decode(stream, data.bytes.size(), test::LzmaProperties(c.settings), &out));
      ASSERT_TRUE(out == data.bytes);
    }
  }
}

TEST(DecodeLzma, RefusesBadProperties) {
  const std::vector<uint8_t> data = test::SampleData(5000, 4);
  const std::vector<uint8_t> stream = test::LzmaEncode(data, {});
  const uint8_t properties = test::LzmaProperties({});
  ASSERT_TRUE(Decode(stream, data.size(), properties));
  // lc + lp > 4, and values past (4 * 5 + 4) * 9 + 8.
  for (unsigned bad : {(2 * 5 + 1) * 9 + 4, (0 * 5 + 4) * 9 + 1, (0 * 5 + 3) * 9 + 2, 225, 255})
    EXPECT_FALSE(Decode(stream, data.size(), uint8_t(bad))) << bad;
  // Valid but different properties read the stream differently, which ends badly.
  EXPECT_FALSE(Decode(stream, data.size(), uint8_t(properties + 1)));
}

TEST(DecodeLzma, FailsOnStreamsTooShortOrNotStartingWithZero) {
  // The empty output is five bytes: the first 0 and a code of 0.
  const std::vector<uint8_t> empty = test::LzmaEncode({}, {});
  ASSERT_EQ(empty, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  EXPECT_TRUE(Decode(empty, 0, 93));
  EXPECT_FALSE(Decode({0, 0, 0, 0}, 0, 93));
  EXPECT_FALSE(Decode({}, 0, 93));
  EXPECT_FALSE(Decode({1, 0, 0, 0, 0}, 0, 93));
  EXPECT_FALSE(Decode({0, 0, 0, 0, 1}, 0, 93));  // the code does not end at 0
  EXPECT_FALSE(DecodeWithLiblzma({0, 0, 0, 0, 1}, 0, 93));
  const std::vector<uint8_t> data = test::SampleData(3000, 5);
  std::vector<uint8_t> stream = test::LzmaEncode(data, {});
  stream[0] = 0x80;
  EXPECT_FALSE(Decode(stream, data.size(), 93));
}

// Every damage is judged as liblzma judges it; these streams all fail there, and ours must too.
TEST(DecodeLzma, FailsOnDamagedStreamsAsLiblzmaDoes) {
  for (const Data& data : {Data{"sample", test::SampleData(6000, 6)}, Data{"program", Head(ProgramBytes(), 6000)},
                           Data{"patterned", Patterned(6000, 7)}}) {
    SCOPED_TRACE(data.name);
    const LzmaSettings settings{3, 0, 2, 1u << 16, 6};
    const uint8_t properties = test::LzmaProperties(settings);
    const std::vector<uint8_t> stream = test::LzmaEncode(data.bytes, settings);
    const std::size_t size = data.bytes.size();

    // One flipped bit in every byte in turn.
    for (std::size_t at = 0; at < stream.size(); ++at) {
      std::vector<uint8_t> damaged = stream;
      damaged[at] ^= uint8_t(1u << (at % 8));
      const bool ours = Decode(damaged, size, properties);
      ASSERT_EQ(ours, DecodeWithLiblzma(damaged, size, properties)) << "flip at " << at;
      ASSERT_FALSE(ours) << "flip at " << at;
    }
    // Cut short; the last bytes are the coder's final code, which the decoder takes in whole.
    for (std::size_t cut : {std::size_t(1), std::size_t(2), std::size_t(5), stream.size() / 2, stream.size() - 5}) {
      const std::vector<uint8_t> truncated(stream.begin(), stream.end() - std::ptrdiff_t(cut));
      EXPECT_FALSE(Decode(truncated, size, properties)) << "cut " << cut;
      EXPECT_FALSE(DecodeWithLiblzma(truncated, size, properties)) << "cut " << cut;
    }
    // Trailing bytes after the stream are not read.
    std::vector<uint8_t> longer = stream;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_TRUE(Decode(longer, size, properties));
    // A wrong output size: too short leaves a match or the code unfinished, too long reads on.
    // (One byte more can decode where the final code, 0, reads as a zero literal: liblzma agrees.)
    for (std::size_t wrong : {size - 1, size - 100, size + 1, size + 2, size + 1000, std::size_t(0)}) {
      const bool ours = Decode(stream, wrong, properties);
      EXPECT_EQ(ours, DecodeWithLiblzma(stream, wrong, properties)) << "size " << wrong;
      if (wrong != size + 1) {
        EXPECT_FALSE(ours) << "size " << wrong;
      }
    }
  }
}

// Hand-made streams of arbitrary bytes: ours and liblzma agree on every one, and nothing is
// touched outside the buffers. Many of them decode a few symbols before failing in some way.
TEST(DecodeLzma, AgreesWithLiblzmaOnArbitraryBytes) {
  std::mt19937 rng(8);
  int succeeded = 0;
  for (int k = 0; k < 3000; ++k) {
    std::vector<uint8_t> stream = Random(5 + rng() % 60, rng());
    stream[0] = 0;
    if (k % 2 == 0) std::fill(stream.begin() + 1, stream.begin() + 5, 0);  // a code that can end at 0
    const std::size_t size = rng() % 40;
    const uint8_t properties = uint8_t(rng() % 225);
    std::vector<uint8_t> ours, reference(size);
    const bool decoded = Decode(stream, size, properties, &ours);
    if (properties % 9 + properties / 9 % 5 > 4) {
      ASSERT_FALSE(decoded);
      continue;
    }
    const bool expected = test::LzmaDecodeReference(stream.data(), stream.size(), reference.data(), size, properties);
    ASSERT_EQ(decoded, expected) << "case " << k;
    if (decoded) {
      ASSERT_EQ(ours, reference) << "case " << k;
      ++succeeded;
    }
  }
  EXPECT_GT(succeeded, 0);
}

}  // namespace
}  // namespace kestrin
