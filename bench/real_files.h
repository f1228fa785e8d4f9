// Real files of this machine for benchmarks, cut into 64 KiB blocks the way the package builder
// cuts them. KESTRIN_BENCH_MB sets how many megabytes (10^6 bytes) to read, half from /usr/lib and
// half from /usr/share. Each half is a fixed pseudo-random sample of its folder's files: they are
// taken in the order of a hash of their paths, so the sample mixes every kind of file the folder
// holds and stays the same from run to run on the same machine. Symbolic links and unreadable
// files are skipped; the last file is cut at the limit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::bench {

struct RealFiles {
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::pair<const uint8_t*, std::size_t>> blocks;
  std::size_t bytes = 0;
};

namespace detail {

// FNV-1a of a path: the sampling order.
inline uint32_t PathHash(const std::string& path) {
  uint32_t h = 2166136261u;
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  return h;
}

// Reads at most `limit` bytes of a file; false when it cannot be read.
inline bool ReadFile(const std::filesystem::path& path, std::size_t limit, std::vector<uint8_t>& out) {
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
inline void Sample(const std::filesystem::path& folder, std::size_t limit, RealFiles& out) {
  namespace fs = std::filesystem;
  std::vector<std::pair<uint32_t, std::string>> paths;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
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
    out.files.push_back(std::move(content));
  }
}

}  // namespace detail

// Loads once per process; defaultMegabytes applies when KESTRIN_BENCH_MB is not set.
inline const RealFiles& LoadRealFiles(std::size_t defaultMegabytes) {
  static const RealFiles files = [defaultMegabytes] {
    std::size_t megabytes = defaultMegabytes;
    if (const char* text = std::getenv("KESTRIN_BENCH_MB")) megabytes = std::strtoull(text, nullptr, 10);
    RealFiles r;
    for (const char* root : {"/usr/lib", "/usr/share"}) detail::Sample(root, megabytes * 1000000 / 2, r);
    for (const auto& file : r.files) {
      for (std::size_t at = 0; at < file.size(); at += 65536)
        r.blocks.emplace_back(file.data() + at, std::min<std::size_t>(65536, file.size() - at));
      r.bytes += file.size();
    }
    return r;
  }();
  return files;
}

}  // namespace kestrin::bench
