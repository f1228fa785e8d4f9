// Speed and ratio of the block encoder on real files of this machine, cut into 64 KiB blocks the
// way the package builder cuts them.
//   build/native/bench/encoder/encode_bench
// KESTRIN_BENCH_MB sets how many megabytes (10^6 bytes) to read, half from /usr/lib and half from
// /usr/share (default 300). Each half is a fixed pseudo-random sample of its folder's files: they
// are taken in the order of a hash of their paths, so the sample mixes every kind of file the
// folder holds and stays the same from run to run on the same machine. Symbolic links and
// unreadable files are skipped; the last file is cut at the limit.
// ratio = content bytes / sum of the blocks' padded data bytes.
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

// FNV-1a of a path: the sampling order.
uint32_t PathHash(const std::string& path) {
  uint32_t h = 2166136261u;
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  return h;
}

// Reads at most `limit` bytes of a file; false when it cannot be read.
bool ReadFile(const fs::path& path, std::size_t limit, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  out.resize(std::min<std::size_t>(std::size_t(size), limit));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  return bool(in);
}

// Adds files of folder, in the order of their path hashes, until `limit` bytes.
void Sample(const fs::path& folder, std::size_t limit, Corpus& corpus) {
  std::vector<std::pair<uint32_t, std::string>> paths;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
      end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code entryError;
    // Links are skipped, linked folders included (the walk does not enter them either).
    if (it->is_symlink(entryError) || !it->is_regular_file(entryError) || entryError) continue;
    std::string path = it->path().string();
    paths.emplace_back(PathHash(path), path);
  }
  std::sort(paths.begin(), paths.end());
  std::size_t bytes = 0;
  for (const auto& [hash, path] : paths) {
    if (bytes >= limit) break;
    std::vector<uint8_t> content;
    if (!ReadFile(path, limit - bytes, content) || content.empty()) continue;
    bytes += content.size();
    corpus.files.push_back(std::move(content));
  }
}

const Corpus& RealFiles() {
  static const Corpus corpus = [] {
    std::size_t megabytes = 300;
    if (const char* text = std::getenv("KESTRIN_BENCH_MB"))
      megabytes = std::strtoull(text, nullptr, 10);
    Corpus c;
    for (const char* root : {"/usr/lib", "/usr/share"}) Sample(root, megabytes * 1000000 / 2, c);
    for (const auto& file : c.files) {
      for (std::size_t at = 0; at < file.size(); at += kBlock)
        c.blocks.emplace_back(file.data() + at, std::min(kBlock, file.size() - at));
      c.bytes += file.size();
    }
    return c;
  }();
  return corpus;
}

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
