// Raw LZMA decoder fuzz target, liblzma the reference. Input: a properties byte, a 3-byte
// little-endian output size (at most 1 MiB), an options byte, then the payload. Each input checks:
//  (a) the payload as a stream: ours and liblzma's decoder both fail, or both give the same bytes;
//  (b) the payload, grown to well past 64 KiB when the options ask (copies of it, each a little
//      changed, so that matches reach back far), compressed by liblzma with the encoder's work and
//      a dictionary of 4 KiB, 64 KiB, 1 MiB or the data's size that the options pick, decodes back
//      to itself with ours.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "package/lzma_decoder.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/lzma_reference.h"

namespace {

using kestrin::fuzz::Fail;
using kestrin::fuzz::Require;

bool ValidProperties(uint8_t p) { return p < 225 && p % 9 + p / 9 % 5 <= 4; }

void CheckStream(const std::vector<uint8_t>& stream, std::size_t size, uint8_t properties) {
  // Exactly sized buffers: a read or write outside them is caught by the address sanitizer.
  std::vector<uint8_t> ours(size), reference(size);
  const bool decoded = kestrin::DecodeLzma(stream.data(), stream.size(), ours.data(), size, properties);
  if (!ValidProperties(properties)) {
    Require(!decoded, "decoded with invalid properties");
    return;
  }
  const bool expected = kestrin::test::LzmaDecodeReference(stream.data(), stream.size(), reference.data(), size, properties);
  if (decoded != expected) Fail(decoded ? "decoded a stream liblzma refuses" : "refused a stream liblzma decodes");
  if (decoded && ours != reference) Fail("decoded other bytes than liblzma");
}

void CheckRoundTrip(const std::vector<uint8_t>& payload, uint8_t properties, uint8_t options) {
  if (!ValidProperties(properties) || payload.empty()) return;
  // Bits 4..6: 4^n copies of the payload, up to 2 MiB in all, each with its number in one byte.
  std::vector<uint8_t> data;
  const std::size_t copies = std::size_t(1) << ((options >> 4) & 7) * 2;
  for (std::size_t k = 0; k < copies && data.size() + payload.size() <= (std::size_t(2) << 20); ++k) {
    data.insert(data.end(), payload.begin(), payload.end());
    data[data.size() - 1 - k % payload.size()] ^= uint8_t(k);
  }
  kestrin::test::LzmaSettings settings;
  settings.lc = properties % 9;
  settings.lp = properties / 9 % 5;
  settings.pb = properties / 45;
  static const uint32_t kPresets[] = {0, 3, 6, 9 | LZMA_PRESET_EXTREME};
  settings.preset = kPresets[options & 3];
  const uint32_t dictionaries[] = {LZMA_DICT_SIZE_MIN, 1u << 16, 1u << 20,
                                   std::max<uint32_t>(LZMA_DICT_SIZE_MIN, uint32_t(data.size()))};
  settings.dictionary = dictionaries[(options >> 2) & 3];
  const std::vector<uint8_t> stream = kestrin::test::LzmaEncode(data, settings);
  std::vector<uint8_t> out(data.size());
  if (!kestrin::DecodeLzma(stream.data(), stream.size(), out.data(), out.size(), properties))
    Fail("refused a stream liblzma encoded");
  if (out != data) Fail("decoded a stream liblzma encoded to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const uint8_t properties = data[0];
  const std::size_t outputSize = (std::size_t(data[1]) | std::size_t(data[2]) << 8 | std::size_t(data[3]) << 16) & 0xFFFFF;
  const uint8_t options = data[4];
  const std::vector<uint8_t> payload(data + 5, data + size);
  CheckStream(payload, outputSize, properties);
  CheckRoundTrip(payload, properties, options);
  return 0;
}
