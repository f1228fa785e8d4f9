// Side picture fuzz target. Input: the bytes of a picture file (PNG or BMP). The face takes it or
// refuses it with a message naming the field:
//  - a picture whose header claims no pixels, more than 4,096 a side or more than 8,388,608 in
//    all is refused by its header, before anything is decoded (the message gives the size);
//  - a picture it takes has a header within those bounds, and becomes a bitmap resource of the
//    wizard's 150 x 300 pixels that Windows reads without reading past it: its header, colour
//    table and uncompressed rows inside the resource, or run-length codes that stay inside the
//    picture and end with the end-of-bitmap code inside the image size and the resource.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/product_face.h"

namespace {

using kestrin::fuzz::Require;

uint32_t U16(const std::vector<uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
uint32_t Big32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The width and height the file's header claims (a BMP's as signed numbers, made positive).
std::optional<std::pair<int64_t, int64_t>> Claimed(const std::vector<uint8_t>& f) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, 'I', 'H', 'D', 'R'};
  if (f.size() >= 24 && std::equal(kPng, kPng + 8, f.begin()) && std::equal(kPng + 12, kPng + 16, f.begin() + 12))
    return std::make_pair(int64_t(Big32(f, 16)), int64_t(Big32(f, 20)));
  if (f.size() >= 26 && f[0] == 'B' && f[1] == 'M') {
    if (U32(f, 14) == 12) return std::make_pair(int64_t(U16(f, 18)), int64_t(U16(f, 20)));
    return std::make_pair(std::abs(int64_t(int32_t(U32(f, 18)))), std::abs(int64_t(int32_t(U32(f, 22)))));
  }
  return std::nullopt;
}

// Walks a bitmap resource as a reader of it would, failing where it would read past the resource
// or draw outside the picture.
void CheckBitmap(const std::vector<uint8_t>& b) {
  Require(b.size() >= 40, "the bitmap has no header");
  const uint32_t header = U32(b, 0);
  Require(header == 40 || header == 108 || header == 124, "the bitmap's header is of no kind Windows reads");
  Require(b.size() >= header, "the bitmap's header runs past it");
  const int64_t width = int32_t(U32(b, 4)), height = int32_t(U32(b, 8));
  const uint32_t bits = U16(b, 14), compression = U32(b, 16), imageSize = U32(b, 20), used = U32(b, 32);
  Require(width == 150 && (height == 300 || height == -300) && U16(b, 12) == 1, "the bitmap is not 150 x 300 pixels");
  const uint64_t colours = bits <= 8 ? (used ? used : 1u << bits) : used;
  const uint64_t bitsAt = header + (compression == 3 && header == 40 ? 12 : 0) + 4 * colours;
  Require(colours <= 256 && bitsAt <= b.size(), "the colour table runs past the bitmap");
  if (compression == 0 || compression == 3) {
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32, "a pixel size Windows has not");
    Require(bitsAt + (uint64_t(width) * bits + 31) / 32 * 4 * 300 <= b.size(), "the rows run past the bitmap");
    return;
  }
  Require((compression == 1 && bits == 8) || (compression == 2 && bits == 4), "a compression Windows has not for bitmaps");
  Require(height == 300, "run-length codes in a top-down bitmap");
  Require(bitsAt + imageSize <= b.size(), "the image size runs past the bitmap");
  const uint64_t end = bitsAt + imageSize;
  int64_t x = 0, y = 0;
  for (uint64_t at = bitsAt;;) {
    Require(at + 2 <= end, "the run-length codes end without the end-of-bitmap code");
    const uint32_t first = b[at], second = b[at + 1];
    at += 2;
    if (first > 0) {
      x += first;
      Require(y < 300 && x <= 150, "a run draws outside the picture");
    } else if (second == 0) {
      x = 0, ++y;
      Require(y <= 300, "a line ends below the picture");
    } else if (second == 1) {
      return;
    } else if (second == 2) {
      Require(at + 2 <= end, "a move runs past the codes");
      x += b[at], y += b[at + 1];
      at += 2;
      Require(x <= 150 && y < 300, "a move leaves the picture");
    } else {
      const uint64_t bytes = compression == 1 ? second : (second + 1) / 2;
      x += second;
      Require(y < 300 && x <= 150, "a copied run draws outside the picture");
      at += (bytes + 1) / 2 * 2;
      Require(at <= end, "a copied run runs past the codes");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const auto claimed = Claimed(file);
  const bool outOfBounds = claimed && (claimed->first == 0 || claimed->second == 0 || claimed->first > 4096 ||
                                       claimed->second > 4096 || claimed->first * claimed->second > 4096 * 2048);
  std::vector<std::string> notes;
  std::vector<uint8_t> bitmap;
  try {
    bitmap = kestrin::SidePictureResource("p", file, notes);
  } catch (const kestrin::ProjectError& e) {
    const std::string message = e.what();
    Require(message.rfind("p: ", 0) == 0, "a refusal that does not name the field: " + message);
    if (outOfBounds)
      Require(message.find("p: the picture is " + std::to_string(claimed->first) + " x " + std::to_string(claimed->second) +
                           " pixels") == 0,
              "a picture past the bounds was not refused by its header: " + message);
    return 0;
  }
  Require(claimed.has_value() && !outOfBounds, "a picture was taken whose header claims no size within the bounds");
  CheckBitmap(bitmap);
  return 0;
}
