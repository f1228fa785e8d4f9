// Speed and ratio of the block encoder on real files of this machine, cut into 64 KiB blocks the
// way the package builder cuts them.
//   build/native/bench/encoder/encode_bench
// The data: bench/real_files.h (KESTRIN_BENCH_MB, default 300).
// ratio = content bytes / sum of the blocks' padded data bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/real_files.h"
#include "package/decoder.h"
#include "tests/support/greedy_encoder.h"
#include "tools/encoder/block_encoder.h"

namespace kestrin {
namespace {



using Corpus = bench::RealFiles;

const Corpus& RealFiles() { return bench::LoadRealFiles(300); }

// Encodes and decodes every block once; false when one does not give back its content.
bool RoundTrips(const Corpus& corpus, EncoderLevel level) {
  auto decoder = std::make_unique<tsmufflz>();
  std::vector<uint8_t> out(tsmufflz::kDestinationBytes);
  for (const auto& [data, size] : corpus.blocks) {
    EncodedBlock block = EncodeBlock(data, size, level);
    uint32_t length = block.BitCount;
    decoder->DecodeBlock(block.Data.data(), block.Data.size(), out.data(), length);
    if (length != size || !std::equal(data, data + size, out.data())) return false;
  }
  return true;
}

void Report(benchmark::State& state, const Corpus& corpus, std::size_t encodedBytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.bytes));
  // The same speed in megabytes (10^6 bytes) per second of CPU time.
  state.counters["MB_per_s"] = benchmark::Counter(
      double(state.iterations()) * double(corpus.bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["ratio"] = double(corpus.bytes) / double(encodedBytes);
  state.counters["content_MB"] = double(corpus.bytes) / 1e6;
  state.counters["blocks"] = double(corpus.blocks.size());
}

void EncodeRealFiles(benchmark::State& state, EncoderLevel level) {
  const Corpus& corpus = RealFiles();
  if (corpus.bytes == 0)
    return state.SkipWithError("no readable files under /usr/lib and /usr/share");
  std::size_t encodedBytes = 0;
  for (auto _ : state) {
    encodedBytes = 0;
    for (const auto& [data, size] : corpus.blocks)
      encodedBytes += EncodeBlock(data, size, level).Data.size();
  }
  Report(state, corpus, encodedBytes);
  if (!RoundTrips(corpus, level)) state.SkipWithError("a block did not decode back to its content");
}
BENCHMARK_CAPTURE(EncodeRealFiles, Fast, EncoderLevel::Fast)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(EncodeRealFiles, Default, EncoderLevel::Default)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The tests' small greedy encoder on the same blocks, as a yardstick for the ratio.
void GreedyTestEncoder(benchmark::State& state) {
  const Corpus& corpus = RealFiles();
  if (corpus.bytes == 0)
    return state.SkipWithError("no readable files under /usr/lib and /usr/share");
  std::size_t encodedBytes = 0;
  for (auto _ : state) {
    encodedBytes = 0;
    for (const auto& [data, size] : corpus.blocks)
      encodedBytes += (test::GreedyEncode(data, size).BitCount() + 63) / 64 * 8;
  }
  Report(state, corpus, encodedBytes);
}
BENCHMARK(GreedyTestEncoder)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kestrin
