// Throughput of the setup program's per-block work: decoding, decrypting and checking (CRC-32) 64 KiB blocks, on
// seeded generated content and on real files of this machine (KESTRIN_BENCH_MB, default 64); and decoding one solid
// LZMA group of real files (the first 16 MB of them) with our raw LZMA decoder and with liblzma's.
//   build/native/bench/decode_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "package/cipher.h"
#include "package/crc32.h"
#include "package/decoder.h"
#include "package/lzma_decoder.h"
#include "tests/support/lzma_reference.h"
#include "tests/support/sample_data.h"
#include "bench/real_files.h"
#include "tools/encoder/block_encoder.h"

namespace kestrin {
namespace {

constexpr std::size_t kBlock = 65536;
constexpr int kBlocks = 16;

// Entry k of bits and entry k of padded describe the same block, so they must grow together.
// streamBytes counts padded bytes, so the reported ratio includes the padding.
struct EncodedBlocks {
  std::vector<uint32_t> bits;
  std::vector<std::vector<uint8_t>> padded;
  std::size_t contentBytes = 0, streamBytes = 0;
};

// Blocks as the package builder codes them.
void Encode(EncodedBlocks& b, const uint8_t* data, std::size_t size) {
  EncodedBlock block = EncodeBlock(data, size, EncoderLevel::Default);
  b.bits.push_back(block.BitCount);
  b.padded.push_back(std::move(block.Data));
  b.contentBytes += size;
  b.streamBytes += b.padded.back().size();
}

const EncodedBlocks& GeneratedBlocks() {
  // Filled on the first call and reused, as the benchmark library may call a benchmark function
  // several times. The raw content, 16 blocks of 65536 bytes (1 MiB), is dropped once encoded.
  static const EncodedBlocks blocks = [] {
    EncodedBlocks b;
    std::vector<uint8_t> content = test::SampleData(kBlock * kBlocks, 2024);
    for (int k = 0; k < kBlocks; ++k) Encode(b, content.data() + k * kBlock, kBlock);
    return b;
  }();
  return blocks;
}

const EncodedBlocks& RealBlocks() {
  static const EncodedBlocks blocks = [] {
    EncodedBlocks b;
    // A file's last block can be short: 100000 bytes give blocks of 65536 and 34464, so
    // contentBytes sums the real sizes.
    for (auto [data, size] : bench::LoadRealFiles(64).blocks) Encode(b, data, size);
    return b;
  }();
  return blocks;
}

void Decode(benchmark::State& state, const EncodedBlocks& blocks) {
  auto decoder = std::make_unique<tsmufflz>();
  std::vector<uint8_t> out(tsmufflz::kDestinationBytes);
  for (auto _ : state) {
    for (std::size_t k = 0; k < blocks.bits.size(); ++k) {
      // DecodeBlock changes length: it goes in as the bit count and comes back as the number of
      // decoded bytes, so each call needs a fresh copy.
      uint32_t length = blocks.bits[k];
      decoder->DecodeBlock(blocks.padded[k].data(), blocks.padded[k].size(), out.data(), length);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks.contentBytes));
  state.counters["ratio"] = double(blocks.contentBytes) / double(blocks.streamBytes);
}

void DecodeGeneratedBlocks(benchmark::State& state) { Decode(state, GeneratedBlocks()); }
void DecodeRealFiles(benchmark::State& state) { Decode(state, RealBlocks()); }
BENCHMARK(DecodeGeneratedBlocks);
BENCHMARK(DecodeRealFiles);

// One solid group: the real files concatenated, cut at 16 MB, one raw LZMA stream (liblzma's preset 6, lc3 lp0
// pb2, 16 MB dictionary).
struct LzmaGroup {
  std::vector<uint8_t> content, stream;
  uint8_t properties = 0;
};

const LzmaGroup& RealLzmaGroup() {
  static const LzmaGroup group = [] {
    LzmaGroup g;
    constexpr std::size_t kGroupBytes = 16u << 20;
    for (const auto& file : bench::LoadRealFiles(64).files) {
      // Takes no more than the group still lacks: with 15 MiB gathered, a 3 MiB file gives its
      // first 1 MiB. The total therefore lands exactly on kGroupBytes, and the equality test below
      // can end the loop.
      g.content.insert(g.content.end(), file.begin(), file.begin() + std::ptrdiff_t(std::min(file.size(), kGroupBytes - g.content.size())));
      if (g.content.size() == kGroupBytes) break;
    }
    // The dictionary is as large as the group, so a match may reach back to its first byte. The
    // raw stream has no header, so the properties travel beside it.
    const test::LzmaSettings settings{3, 0, 2, uint32_t(kGroupBytes), 6};
    g.stream = test::LzmaEncode(g.content, settings);
    g.properties = test::LzmaProperties(settings);
    return g;
  }();
  return group;
}

// Both decoders run through this body, on the same stream and into a buffer of the exact content
// size, so their figures compare directly. decode reports failure by returning false.
template <typename DecodeFunction>
void DecodeLzmaGroup(benchmark::State& state, DecodeFunction decode) {
  const LzmaGroup& group = RealLzmaGroup();
  std::vector<uint8_t> out(group.content.size());
  for (auto _ : state) {
    if (!decode(group.stream.data(), group.stream.size(), out.data(), out.size(), group.properties))
      state.SkipWithError("the stream did not decode");
    benchmark::DoNotOptimize(out.data());
  }
  // Compared after the loop, to keep it out of the timing; it sees the output of the last pass.
  if (out != group.content) state.SkipWithError("the stream decoded to other bytes");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(group.content.size()));
  state.counters["ratio"] = double(group.content.size()) / double(group.stream.size());
}

void DecodeLzmaRealFiles(benchmark::State& state) { DecodeLzmaGroup(state, DecodeLzma); }
void DecodeLzmaRealFilesLiblzma(benchmark::State& state) { DecodeLzmaGroup(state, test::LzmaDecodeReference); }
BENCHMARK(DecodeLzmaRealFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeLzmaRealFilesLiblzma)->Unit(benchmark::kMillisecond);

void DecryptBlocks(benchmark::State& state) {
  CipherContext context;
  KeyCipherContext(context, "benchmark password");
  std::vector<uint8_t> data = test::SampleData(kBlock, 7);
  for (auto _ : state) {
    // Decrypts in place, so each pass takes the previous pass's output as its input. The key is
    // set up before the loop and is not timed.
    DecryptBlockData(context, data.data(), int64_t(data.size()), 0x01234567, 0x89ABCDEF);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(DecryptBlocks);

// The check of every extracted file and of the whole package at start-up.
void Crc32Blocks(benchmark::State& state) {
  std::vector<uint8_t> data = test::SampleData(kBlock, 8);
  // Handing the checksum to DoNotOptimize keeps the compiler from dropping a call whose result is
  // otherwise unused.
  for (auto _ : state) benchmark::DoNotOptimize(ComputeCrc32(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Crc32Blocks);

}  // namespace
}  // namespace kestrin
