// Raw LZMA decoder fuzz target, liblzma the reference. Input: a properties byte,
// a 2-byte little-endian output size, an options byte, then the payload. Each input checks:
//  (a) the payload as a stream: ours and liblzma's decoder both fail, or both give the same bytes;
//  (b) the payload compressed by liblzma (the options byte picks the encoder's work) decodes back
//      to itself with ours.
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

void CheckRoundTrip(const std::vector<uint8_t>& data, uint8_t properties, uint8_t options) {
  if (!ValidProperties(properties)) return;
  kestrin::test::LzmaSettings settings;
  settings.lc = properties % 9;
  settings.lp = properties / 9 % 5;
  settings.pb = properties / 45;
  static const uint32_t kPresets[] = {0, 3, 6, 9 | LZMA_PRESET_EXTREME};
  settings.preset = kPresets[options & 3];
  settings.dictionary = LZMA_DICT_SIZE_MIN;  // the whole input fits: small and quick to set up
  const std::vector<uint8_t> stream = kestrin::test::LzmaEncode(data, settings);
  std::vector<uint8_t> out(data.size());
  if (!kestrin::DecodeLzma(stream.data(), stream.size(), out.data(), out.size(), properties))
    Fail("refused a stream liblzma encoded");
  if (out != data) Fail("decoded a stream liblzma encoded to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const uint8_t properties = data[0];
  const std::size_t outputSize = std::size_t(data[1]) | std::size_t(data[2]) << 8;
  const uint8_t options = data[3];
  const std::vector<uint8_t> payload(data + 4, data + size);
  CheckStream(payload, outputSize, properties);
  CheckRoundTrip(payload, properties, options);
  return 0;
}
