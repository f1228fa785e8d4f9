// liblzma (xz) as the reference for the raw LZMA decoder: native tests, fuzz
// targets and benchmarks only. Calls that cannot be set up (no memory, options liblzma refuses
// where the caller promised valid ones) stop the program with a message, so nothing is checked
// against a reference that did not run.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kestrin::test {

[[noreturn]] inline void LzmaReferenceFailed(const char* what, lzma_ret ret) {
  std::fprintf(stderr, "liblzma reference: %s failed (lzma_ret %d)\n", what, int(ret));
  std::fflush(stderr);
  std::abort();
}

// What the encoder is given: the literal and position bits, the dictionary and the work done
// looking for matches (a preset level 0-9, optionally "extreme").
struct LzmaSettings {
  unsigned lc = 3, lp = 0, pb = 2;
  uint32_t dictionary = 1u << 20;
  uint32_t preset = 6;
};

inline uint8_t LzmaProperties(const LzmaSettings& s) { return uint8_t((s.pb * 5 + s.lp) * 9 + s.lc); }

// A raw LZMA stream without end marker (LZMA1EXT), the form the package stores.
inline std::vector<uint8_t> LzmaEncode(const uint8_t* data, std::size_t size, const LzmaSettings& s) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, s.preset)) LzmaReferenceFailed("lzma_lzma_preset", LZMA_OPTIONS_ERROR);
  options.lc = s.lc;
  options.lp = s.lp;
  options.pb = s.pb;
  options.dict_size = s.dictionary;
  options.ext_flags = 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> out(size + size / 2 + 4096);
  std::size_t outPos = 0;
  const lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data, size, out.data(), &outPos, out.size());
  if (ret != LZMA_OK) LzmaReferenceFailed("lzma_raw_buffer_encode", ret);
  out.resize(outPos);
  return out;
}

inline std::vector<uint8_t> LzmaEncode(const std::vector<uint8_t>& data, const LzmaSettings& s) {
  return LzmaEncode(data.data(), data.size(), s);
}

// liblzma's verdict on a raw stream told its exact uncompressed size (no end marker allowed):
// true when it ends cleanly with exactly destinationBytes bytes. Its dictionary covers the whole
// output, as ours does. Properties must be valid (lc + lp <= 4); the caller checks.
inline bool LzmaDecodeReference(const uint8_t* source, std::size_t sourceBytes, uint8_t* destination,
                                std::size_t destinationBytes, uint8_t properties) {
  lzma_options_lzma options{};
  options.pb = properties / 45;
  options.lp = properties / 9 % 5;
  options.lc = properties % 9;
  options.dict_size = destinationBytes < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : uint32_t(destinationBytes);
  options.ext_flags = 0;
  options.ext_size_low = uint32_t(destinationBytes);
  options.ext_size_high = uint32_t(uint64_t(destinationBytes) >> 32);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&stream, filters);
  if (init != LZMA_OK) LzmaReferenceFailed("lzma_raw_decoder", init);
  stream.next_in = source;
  stream.avail_in = sourceBytes;
  stream.next_out = destination;
  stream.avail_out = destinationBytes;
  lzma_ret ret;
  do ret = lzma_code(&stream, LZMA_FINISH); while (ret == LZMA_OK);
  const bool whole = ret == LZMA_STREAM_END && stream.total_out == destinationBytes;
  lzma_end(&stream);
  if (ret == LZMA_MEM_ERROR || ret == LZMA_PROG_ERROR) LzmaReferenceFailed("lzma_code", ret);
  return whole;
}


}  // namespace kestrin::test
