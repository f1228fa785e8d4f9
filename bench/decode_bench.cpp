// Throughput of the setup program's per-block work: decoding and decrypting 64 KiB blocks.
//   build/native/bench/decode_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "package/cipher.h"
#include "package/decoder.h"
#include "tests/support/greedy_encoder.h"
#include "tests/support/sample_data.h"

namespace kestrin {
namespace {

constexpr std::size_t kBlock = 65536;
constexpr int kBlocks = 16;

struct EncodedBlocks {
  std::vector<test::BitWriter> streams;
  std::vector<std::vector<uint8_t>> padded;
  std::size_t contentBytes = 0, streamBytes = 0;
};

const EncodedBlocks& Blocks() {
  static const EncodedBlocks blocks = [] {
    EncodedBlocks b;
    std::vector<uint8_t> content = test::SampleData(kBlock * kBlocks, 2024);
    for (int k = 0; k < kBlocks; ++k) {
      b.streams.push_back(test::GreedyEncode(content.data() + k * kBlock, kBlock));
      b.padded.push_back(b.streams.back().Padded());
      b.contentBytes += kBlock;
      b.streamBytes += b.padded.back().size();
    }
    return b;
  }();
  return blocks;
}

void DecodeBlocks(benchmark::State& state) {
  const EncodedBlocks& blocks = Blocks();
  auto decoder = std::make_unique<tsmufflz>();
  std::vector<uint8_t> out(tsmufflz::kDestinationBytes);
  for (auto _ : state) {
    for (int k = 0; k < kBlocks; ++k) {
      uint32_t length = blocks.streams[k].BitCount();
      decoder->DecodeBlock(blocks.padded[k].data(), blocks.padded[k].size(), out.data(), length);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks.contentBytes));
  state.counters["ratio"] = double(blocks.contentBytes) / double(blocks.streamBytes);
}
BENCHMARK(DecodeBlocks);

void DecryptBlocks(benchmark::State& state) {
  CipherContext context;
  KeyCipherContext(context, "benchmark password");
  std::vector<uint8_t> data = test::SampleData(kBlock, 7);
  for (auto _ : state) {
    DecryptBlockData(context, data.data(), int64_t(data.size()), 0x01234567, 0x89ABCDEF);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(DecryptBlocks);

}  // namespace
}  // namespace kestrin
