// Real files of this machine for benchmarks, cut into 64 KiB blocks the way the package builder
// cuts them. KESTRIN_BENCH_MB sets how many megabytes (10^6 bytes) to read, half from /usr/lib
// and half from /usr/share. Files are taken in sorted path order; symbolic links and unreadable
// files are skipped.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace kestrin::bench {

struct RealFiles {
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::pair<const uint8_t*, std::size_t>> blocks;
  std::size_t bytes = 0;
};

namespace detail {

inline void Collect(const std::filesystem::path& folder, std::size_t limit, std::size_t& bytes, RealFiles& out) {
  namespace fs = std::filesystem;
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
      Collect(path, limit, bytes, out);
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) continue;
      if (content.empty()) continue;
      if (content.size() > limit - bytes) content.resize(limit - bytes);
      bytes += content.size();
      out.files.push_back(std::move(content));
    }
  }
}

}  // namespace detail

// Loads once per process; defaultMegabytes applies when KESTRIN_BENCH_MB is not set.
inline const RealFiles& LoadRealFiles(std::size_t defaultMegabytes) {
  static const RealFiles files = [defaultMegabytes] {
    std::size_t megabytes = defaultMegabytes;
    if (const char* text = std::getenv("KESTRIN_BENCH_MB")) megabytes = std::strtoull(text, nullptr, 10);
    RealFiles r;
    for (const char* root : {"/usr/lib", "/usr/share"}) {
      std::size_t bytes = 0;
      detail::Collect(root, megabytes * 1000000 / 2, bytes, r);
    }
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
