// Speed and ratio of the block encoder on real files of this machine, cut into 64 KiB blocks the
// way the package builder cuts them.
//   build/native/bench/encoder/encode_bench
// KESTRIN_BENCH_MB sets how many megabytes (10^6 bytes) to read, half from /usr/lib and half from
// /usr/share (default 300). Files are taken in sorted path order; symbolic links and unreadable
// files are skipped. ratio = content bytes / sum of the blocks' padded data bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "package/decoder.h"
#include "tests/support/greedy_encoder.h"
#include "tools/encoder/block_encoder.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 65536;

struct Corpus {
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::pair<const uint8_t*, std::size_t>> blocks;
  std::size_t bytes = 0;
};

bool ReadWhole(const fs::path& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Adds the regular files below folder, in sorted order, until `bytes` reaches limit.
void Collect(const fs::path& folder, std::size_t limit, std::size_t& bytes, Corpus& corpus) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& path : entries) {
    if (bytes >= limit) return;
    fs::file_status status = fs::symlink_status(path, error);
    if (error) continue;
    if (fs::is_directory(status)) {
      Collect(path, limit, bytes, corpus);
    } else if (fs::is_regular_file(status)) {
      std::vector<uint8_t> content;
      if (!ReadWhole(path, content) || content.empty()) continue;
      if (content.size() > limit - bytes) content.resize(limit - bytes);
      bytes += content.size();
      corpus.files.push_back(std::move(content));
    }
  }
}

const Corpus& RealFiles() {
  static const Corpus corpus = [] {
    std::size_t megabytes = 300;
    if (const char* text = std::getenv("KESTRIN_BENCH_MB")) megabytes = std::strtoull(text, nullptr, 10);
    Corpus c;
    for (const char* root : {"/usr/lib", "/usr/share"}) {
      std::size_t bytes = 0;
      Collect(root, megabytes * 1000000 / 2, bytes, c);
    }
    for (const auto& file : c.files) {
      for (std::size_t at = 0; at < file.size(); at += kBlock)
        c.blocks.emplace_back(file.data() + at, std::min(kBlock, file.size() - at));
      c.bytes += file.size();
    }
    return c;
  }();
  return corpus;
}

// Decodes every block once and reports the first one that does not give back its content.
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
  state.counters["ratio"] = double(corpus.bytes) / double(encodedBytes);
  state.counters["content_MB"] = double(corpus.bytes) / 1e6;
  state.counters["blocks"] = double(corpus.blocks.size());
}

void EncodeRealFiles(benchmark::State& state, EncoderLevel level) {
  const Corpus& corpus = RealFiles();
  std::size_t encodedBytes = 0;
  for (auto _ : state) {
    encodedBytes = 0;
    for (const auto& [data, size] : corpus.blocks) encodedBytes += EncodeBlock(data, size, level).Data.size();
  }
  Report(state, corpus, encodedBytes);
  if (!RoundTrips(corpus, level)) state.SkipWithError("a block did not decode back to its content");
}
BENCHMARK_CAPTURE(EncodeRealFiles, Fast, EncoderLevel::Fast)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(EncodeRealFiles, Default, EncoderLevel::Default)->Unit(benchmark::kMillisecond)->Iterations(1);

// The tests' small greedy encoder on the same blocks, as a yardstick for the ratio.
void GreedyTestEncoder(benchmark::State& state) {
  const Corpus& corpus = RealFiles();
  std::size_t encodedBytes = 0;
  for (auto _ : state) {
    encodedBytes = 0;
    for (const auto& [data, size] : corpus.blocks) encodedBytes += (test::GreedyEncode(data, size).BitCount() + 63) / 64 * 8;
  }
  Report(state, corpus, encodedBytes);
}
BENCHMARK(GreedyTestEncoder)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kestrin
