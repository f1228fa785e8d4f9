#include "tools/product_face.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "package/package_text.h"
#include "tools/ansi_text.h"

// stb_image (public domain or MIT, Debian's libstb-dev) decodes the PNG and BMP pictures and
// stb_image_resize scales them; both are used header-only, their code compiled here once.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MALLOC(size) kestrin::LimitedAllocation(nullptr, size)
#define STBI_REALLOC(block, size) kestrin::LimitedAllocation(block, size)
#define STBI_FREE(block) std::free(block)
namespace kestrin {
namespace {
void* LimitedAllocation(void* block, std::size_t size);
}
}  // namespace kestrin
#include <stb/stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

namespace kestrin {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kEnglishUs = 0x0409;

uint16_t Get16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Add16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Add32(std::vector<uint8_t>& b, uint32_t v) {
  Add16(b, v & 0xFFFF);
  Add16(b, v >> 16);
}

std::vector<uint8_t> ReadFile(const std::string& field, const fs::path& path, uint64_t mostBytes) {
  std::error_code error;
  const uint64_t size = fs::file_size(path, error);
  if (!error && size > mostBytes)
    throw ProjectError(field + ": the file is " + std::to_string(size) + " bytes, at most " + std::to_string(mostBytes) +
                       " are read");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ProjectError(field + ": cannot read " + PathToUtf8(path));
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Well-formed UTF-8 (the project's text is checked) as UTF-16.
std::u16string Utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const uint8_t lead = uint8_t(text[i]);
    const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k) c = c << 6 | (uint8_t(text[i + k]) & 0x3F);
    i += extra + 1;
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// The numbers at the start of text ("2.1" of "2.1-beta"); count says how many there are, and is
// 5 when there are more than four. A number past 65535 is returned as 65536.
std::array<uint32_t, 4> LeadingNumbers(std::string_view text, std::size_t& count, std::size_t& length) {
  std::array<uint32_t, 4> numbers{};
  count = 0;
  std::size_t i = 0;
  length = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = std::min<uint32_t>(value * 10 + (text[i++] - '0'), 65536);
    if (count == 4) {
      count = 5;
      return numbers;
    }
    numbers[count++] = value;
    length = i;
    if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
    else break;
  }
  return numbers;
}

// ---- The version record ---------------------------------------------------------------------------

// VS_VERSIONINFO's blocks: each a length, the value's length, a type (1 text, 0 binary), a key, and
// then the value and the child blocks, every one of them starting on a 4-byte boundary.
class VersionWriter {
 public:
  std::size_t Begin(std::u16string_view key, uint16_t valueLength, uint16_t type) {
    Pad();
    const std::size_t at = out.size();
    Add16(out, 0);
    Add16(out, valueLength);
    Add16(out, type);
    Text(key);
    Pad();
    return at;
  }
  void End(std::size_t at) {
    const std::size_t length = out.size() - at;
    out[at] = uint8_t(length);
    out[at + 1] = uint8_t(length >> 8);
  }
  void Text(std::u16string_view text) {
    for (char16_t c : text) Add16(out, c);
    Add16(out, 0);
  }
  void Pad() {
    while (out.size() % 4) out.push_back(0);
  }
  std::vector<uint8_t> out;
};

// ---- The side picture ------------------------------------------------------------------------------

// A BMP file's headers, as far as the file holds them (missing bytes read as 0).
struct BmpHeader {
  uint32_t BitsOffset = 0, HeaderSize = 0;
  int64_t Width = 0, Height = 0;  // Height < 0: top-down rows
  uint16_t Planes = 0, Bits = 0;
  uint32_t Compression = 0, ImageSize = 0, ColoursUsed = 0, ColourSpace = 0;
};

constexpr uint32_t kRle8 = 1, kRle4 = 2, kBitFields = 3;

bool IsBmp(const std::vector<uint8_t>& file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }

BmpHeader ReadBmpHeader(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> b(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 14 + 124));
  b.resize(14 + 124, 0);
  BmpHeader h;
  h.BitsOffset = Get32(b, 10);
  h.HeaderSize = Get32(b, 14);
  if (h.HeaderSize == 12) {  // BITMAPCOREHEADER: 16-bit sizes, no compression
    h.Width = Get16(b, 18), h.Height = Get16(b, 20), h.Planes = Get16(b, 22), h.Bits = Get16(b, 24);
    return h;
  }
  h.Width = int32_t(Get32(b, 18)), h.Height = int32_t(Get32(b, 22));
  h.Planes = Get16(b, 26), h.Bits = Get16(b, 28);
  h.Compression = Get32(b, 30), h.ImageSize = Get32(b, 34), h.ColoursUsed = Get32(b, 46);
  if (h.HeaderSize >= 108) h.ColourSpace = Get32(b, 70);
  return h;
}

// The bytes of an uncompressed BMP's pixels: rows of whole 32-bit units.
uint64_t BmpPixelBytes(const BmpHeader& h) {
  const uint64_t width = uint64_t(std::abs(h.Width)), height = uint64_t(std::abs(h.Height));
  return (width * h.Bits + 31) / 32 * 4 * height;
}

// What is wrong with a run-length coded BMP's codes (BI_RLE8, BI_RLE4), or "" when they are
// whole: every run, copied run and move stays inside the picture, and the codes end with the
// end-of-bitmap code inside the image size the header gives, so that a reader stops there.
std::string RleFault(const BmpHeader& h, const std::vector<uint8_t>& file) {
  if (h.Height <= 0) return "a run-length coded picture must have its rows bottom-up";
  if (h.ImageSize == 0 || h.BitsOffset > file.size() || file.size() - h.BitsOffset < h.ImageSize)
    return "its codes run past the end of the file";
  const uint8_t* codes = file.data() + h.BitsOffset;
  const std::size_t size = h.ImageSize;
  const int64_t width = h.Width, height = h.Height;
  const bool four = h.Compression == kRle4;
  int64_t x = 0, y = 0;
  for (std::size_t at = 0; at + 1 < size;) {
    const uint8_t count = codes[at], value = codes[at + 1];
    at += 2;
    if (count != 0) {  // a run of count pixels
      if (y >= height || x + count > width) return "a run goes past the edge of the picture";
      x += count;
      continue;
    }
    if (value == 0) {  // end of line
      if (y >= height) return "a line ends below the picture";
      x = 0, ++y;
    } else if (value == 1) {  // end of bitmap
      return "";
    } else if (value == 2) {  // move right and up
      if (size - at < 2) break;
      x += codes[at], y += codes[at + 1];
      at += 2;
      if (x > width || y >= height) return "a move goes past the edge of the picture";
    } else {  // value pixels copied as they stand, padded to 16 bits
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      if (y >= height || x + value > width) return "a copied run goes past the edge of the picture";
      if (size - at < bytes) break;
      x += value;
      at += (bytes + 1) / 2 * 2;
    }
  }
  return "its codes have no end-of-bitmap code inside the image size";
}

// A BMP of the wizard's size that Windows reads as it is: a header that LoadBitmap knows, its
// header, colour table and pixels one after the other (so that the resource is the file without
// its file header), and every pixel there: the uncompressed rows whole inside the file, or the
// run-length codes whole (RleFault). No colour profile, which would lie elsewhere.
bool TakeBmpAsItIs(const std::vector<uint8_t>& file) {
  if (file.size() < 54 || !IsBmp(file)) return false;
  const BmpHeader h = ReadBmpHeader(file);
  if (h.HeaderSize != 40 && h.HeaderSize != 108 && h.HeaderSize != 124) return false;
  if (h.ColourSpace == 0x4C494E4B || h.ColourSpace == 0x4D424544) return false;  // 'LINK', 'MBED' profiles
  if (h.Width != kSidePictureWidth || std::abs(h.Height) != kSidePictureHeight || h.Planes != 1) return false;
  const uint16_t bits = h.Bits;
  const uint32_t compression = h.Compression;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (compression > 3 || (compression == kRle8 && bits != 8) || (compression == kRle4 && bits != 4) ||
      (compression == kBitFields && bits != 16 && bits != 32))
    return false;
  const uint32_t colours = bits <= 8 ? (h.ColoursUsed ? h.ColoursUsed : 1u << bits) : h.ColoursUsed;
  const uint32_t masks = compression == kBitFields && h.HeaderSize == 40 ? 12 : 0;
  if (colours > 256 || h.BitsOffset != 14 + h.HeaderSize + masks + 4 * colours || h.BitsOffset >= file.size())
    return false;
  if (compression == kRle8 || compression == kRle4) return RleFault(h, file).empty();
  return h.ImageSize <= file.size() - h.BitsOffset && BmpPixelBytes(h) <= file.size() - h.BitsOffset;
}

// The bounds of a picture that is decoded: no wizard needs more, and they bound the memory and
// time decoding takes, before it starts. stb allocates through LimitedAllocation, which refuses
// any block larger than a picture within these bounds needs (16-bit RGBA pixels and the rows'
// filter bytes), so data that unpacks to more than the header says stops there.
constexpr uint64_t kMostDecoderBlock = kMostSidePicturePixels * 8 + (1u << 20);
bool decoderBlockRefused = false;

void* LimitedAllocation(void* block, std::size_t size) {
  if (size > kMostDecoderBlock) {
    decoderBlockRefused = true;
    return nullptr;
  }
  return std::realloc(block, size);
}

// The picture's size from its header, refused when it is empty or past the bounds, and a BMP
// whose pixels the file does not hold all of, before anything is decoded. Returns width x height.
std::string CheckPictureHeader(const std::string& field, const std::vector<uint8_t>& file) {
  if (file.size() > kMostSidePictureBytes)
    throw ProjectError(field + ": the file is " + std::to_string(file.size()) + " bytes, at most " +
                       std::to_string(kMostSidePictureBytes) + " are read");
  // The size as the header gives it: a PNG's first chunk, IHDR, or a BMP's header (rows may be
  // given top-down, as a negative height).
  int64_t w = 0, h = 0;
  static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() >= 24 && std::memcmp(file.data(), kPngSignature, 8) == 0 && std::memcmp(&file[12], "IHDR", 4) == 0) {
    auto big32 = [&](std::size_t at) { return int64_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]; };
    w = big32(16), h = big32(20);
  } else if (IsBmp(file) && file.size() >= 26) {
    const BmpHeader bmp = ReadBmpHeader(file);
    w = std::abs(bmp.Width), h = std::abs(bmp.Height);
  } else {
    throw ProjectError(field + ": cannot read the picture (it is neither a PNG nor a BMP); give a PNG, or a BMP that is "
                       "uncompressed or 150 x 300 pixels");
  }
  const std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
  if (w == 0 || h == 0) throw ProjectError(field + ": the picture is " + size + ", it has no pixels");
  if (w > kMostSidePictureSide || h > kMostSidePictureSide || uint64_t(w * h) > kMostSidePicturePixels)
    throw ProjectError(field + ": the picture is " + size + "; at most " + std::to_string(kMostSidePictureSide) +
                       " pixels a side and " + std::to_string(kMostSidePicturePixels) +
                       " in all are read (the wizard shows 150 x 300)");
  if (!IsBmp(file)) return size;
  const BmpHeader bmp = ReadBmpHeader(file);
  if (bmp.Compression == kRle8 || bmp.Compression == kRle4) {
    if (w != kSidePictureWidth || h != kSidePictureHeight)
      throw ProjectError(field + ": a run-length coded BMP is taken only at the wizard's 150 x 300 pixels; give it "
                         "so, uncompressed, or as a PNG");
    if (const std::string fault = RleFault(bmp, file); !fault.empty())
      throw ProjectError(field + ": the run-length coded BMP is damaged: " + fault);
    return size;
  }
  if (bmp.Compression == 0 || bmp.Compression == kBitFields) {
    const uint64_t needed = BmpPixelBytes(bmp);
    if (bmp.BitsOffset > file.size() || file.size() - bmp.BitsOffset < needed)
      throw ProjectError(field + ": the BMP is cut short: its pixels need " + std::to_string(needed) +
                         " bytes from offset " + std::to_string(bmp.BitsOffset) + ", the file has " +
                         std::to_string(file.size()));
  }
  return size;
}

void AddBitmapHeader(std::vector<uint8_t>& out, uint16_t bits, uint32_t compression, uint32_t imageSize,
                     uint32_t colours) {
  Add32(out, 40);
  Add32(out, kSidePictureWidth);
  Add32(out, kSidePictureHeight);  // bottom-up rows
  Add16(out, 1);
  Add16(out, bits);
  Add32(out, compression);
  Add32(out, imageSize);
  Add32(out, 3780);  // 96 dots per inch
  Add32(out, 3780);
  Add32(out, colours);
  Add32(out, 0);
}

// Pixels (RGB, top row first, 150 x 300) as a bitmap resource: 8 bits with run-length coding
// (BI_RLE8) when at most 256 colours appear, else 24 bits.
std::vector<uint8_t> EncodeBitmap(const std::vector<uint8_t>& rgb) {
  const int w = kSidePictureWidth, h = kSidePictureHeight;
  std::map<uint32_t, uint8_t> palette;
  std::vector<uint32_t> order;  // the colours in the order they first appear
  for (std::size_t p = 0; p < rgb.size() && order.size() <= 256; p += 3) {
    const uint32_t colour = uint32_t(rgb[p]) << 16 | uint32_t(rgb[p + 1]) << 8 | rgb[p + 2];
    if (palette.emplace(colour, uint8_t(order.size())).second) order.push_back(colour);
  }
  std::vector<uint8_t> out;
  if (order.size() <= 256) {
    std::vector<uint8_t> codes;
    for (int y = h - 1; y >= 0; --y) {
      for (int x = 0; x < w;) {
        auto index = [&](int at) {
          const std::size_t p = 3 * (std::size_t(y) * w + at);
          return palette[uint32_t(rgb[p]) << 16 | uint32_t(rgb[p + 1]) << 8 | rgb[p + 2]];
        };
        const uint8_t value = index(x);
        int run = 1;
        while (x + run < w && run < 255 && index(x + run) == value) ++run;
        codes.push_back(uint8_t(run));
        codes.push_back(value);
        x += run;
      }
      codes.push_back(0);  // end of line
      codes.push_back(0);
    }
    codes.back() = 1;  // the last end of line becomes the end of the bitmap
    AddBitmapHeader(out, 8, 1, uint32_t(codes.size()), uint32_t(order.size()));
    for (uint32_t colour : order) Add32(out, colour);  // blue, green, red, 0 in memory
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
  }
  const uint32_t stride = (3 * w + 3) / 4 * 4;
  AddBitmapHeader(out, 24, 0, stride * h, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t p = 3 * (std::size_t(y) * w + x);
      out.push_back(rgb[p + 2]);
      out.push_back(rgb[p + 1]);
      out.push_back(rgb[p]);
    }
    out.resize(out.size() + stride - 3 * w, 0);
  }
  return out;
}

}  // namespace

// ---- The four numbers -------------------------------------------------------------------------------

FileVersion FileVersionOf(const Project& project, std::string& note) {
  note.clear();
  std::size_t count = 0, length = 0;
  auto numbers = [&](const std::array<uint32_t, 4>& values, const std::string& field) {
    FileVersion version{};
    for (std::size_t k = 0; k < 4; ++k) {
      if (values[k] > 65535) throw ProjectError(field + ": the number " + std::to_string(k + 1) + " is past 65535");
      version[k] = uint16_t(values[k]);
    }
    return version;
  };
  if (!project.FileVersion.empty()) {
    const std::string field = "product.file_version";
    const auto values = LeadingNumbers(project.FileVersion, count, length);
    if (count > 4 || length != project.FileVersion.size())
      throw ProjectError(field + ": \"" + project.FileVersion + "\" is not one to four numbers separated by dots");
    return numbers(values, field);
  }
  const std::string field = "product.version";
  const auto values = LeadingNumbers(project.Version, count, length);
  if (count > 4)
    throw ProjectError(field + ": \"" + project.Version +
                       "\" begins with more than four numbers; give the file's four in product.file_version");
  for (uint32_t value : values)
    if (value > 65535)
      throw ProjectError(field + ": \"" + project.Version +
                         "\" begins with a number past 65535; give the file's four in product.file_version");
  if (count == 0 && !project.Version.empty())
    note = field + " \"" + project.Version +
           "\" begins with no number, so the setup file's version is 0.0.0.0 (product.file_version sets it)";
  return numbers(values, field);
}

std::string FileVersionText(const FileVersion& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}

std::vector<uint8_t> VersionRecord(const FileVersion& numbers,
                                   const std::vector<std::pair<std::string, std::string>>& strings) {
  VersionWriter w;
  const std::size_t root = w.Begin(u"VS_VERSION_INFO", 52, 0);
  // VS_FIXEDFILEINFO
  Add32(w.out, 0xFEEF04BD);
  Add32(w.out, 0x00010000);
  const uint32_t high = uint32_t(numbers[0]) << 16 | numbers[1], low = uint32_t(numbers[2]) << 16 | numbers[3];
  for (uint32_t v : {high, low, high, low}) Add32(w.out, v);  // file version, product version
  Add32(w.out, 0x3F);      // VS_FFI_FILEFLAGSMASK
  Add32(w.out, 0);         // no flags
  Add32(w.out, 0x40004);   // VOS_NT_WINDOWS32
  Add32(w.out, 1);         // VFT_APP
  Add32(w.out, 0);
  Add32(w.out, 0);         // no date
  Add32(w.out, 0);
  const std::size_t fileInfo = w.Begin(u"StringFileInfo", 0, 1);
  const std::size_t table = w.Begin(u"040904B0", 0, 1);
  for (const auto& [key, value] : strings) {
    const std::u16string text = Utf16(value);
    const std::size_t entry = w.Begin(Utf16(key), uint16_t(text.size() + 1), 1);
    w.Text(text);
    w.End(entry);
  }
  w.End(table);
  w.End(fileInfo);
  const std::size_t varInfo = w.Begin(u"VarFileInfo", 0, 1);
  const std::size_t translation = w.Begin(u"Translation", 4, 0);
  Add16(w.out, kEnglishUs);
  Add16(w.out, 1200);
  w.End(translation);
  w.End(varInfo);
  w.End(root);
  if (w.out.size() > 0xFFFF) throw ProjectError("the version record's texts are too long");
  return w.out;
}

std::vector<uint8_t> SidePictureResource(const std::string& field, const std::vector<uint8_t>& file,
                                         std::vector<std::string>& notes) {
  const std::string size = CheckPictureHeader(field, file);
  if (TakeBmpAsItIs(file)) return std::vector<uint8_t>(file.begin() + 14, file.end());
  int width = 0, height = 0, channels = 0;
  decoderBlockRefused = false;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, 4);
  if (!pixels && decoderBlockRefused)
    throw ProjectError(field + ": the picture's data unpacks to more than its " + size + " need");
  if (!pixels)
    throw ProjectError(field + ": cannot read the picture (" + stbi_failure_reason() +
                       "); give a PNG, or a BMP that is uncompressed or 150 x 300 pixels");
  std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMostSidePicturePixels)
    throw ProjectError(field + ": the picture decodes to another size than its header gives");
  // Transparent parts show the page's white.
  std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
  for (std::size_t p = 0, q = 0; q < rgb.size(); p += 4, q += 3)
    for (int c = 0; c < 3; ++c) rgb[q + c] = uint8_t((pixels[p + c] * pixels[p + 3] + 255 * (255 - pixels[p + 3]) + 127) / 255);
  owned.reset();
  if (width == kSidePictureWidth && height == kSidePictureHeight) return EncodeBitmap(rgb);
  // Proportions more than 2% from the wizard's 1 : 2 are stretched; say so.
  const double ratio = double(width) * kSidePictureHeight / (double(height) * kSidePictureWidth);
  if (ratio < 0.98 || ratio > 1.02)
    notes.push_back(field + " is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; it is stretched to the wizard's 150 x 300");
  std::vector<uint8_t> scaled(std::size_t(kSidePictureWidth) * kSidePictureHeight * 3);
  if (!stbir_resize_uint8_srgb(rgb.data(), width, height, 0, scaled.data(), kSidePictureWidth, kSidePictureHeight, 0,
                               3, STBIR_ALPHA_CHANNEL_NONE, 0))
    throw ProjectError(field + ": the picture cannot be scaled");
  return EncodeBitmap(scaled);
}

std::vector<Resource> IconResources(const std::string& field, const std::vector<uint8_t>& file,
                                    std::vector<std::string>& notes) {
  if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1)
    throw ProjectError(field + ": not an icon file (.ico)");
  const uint16_t count = Get16(file, 4);
  if (count == 0) throw ProjectError(field + ": the icon file holds no image");
  if (file.size() < 6 + 16 * std::size_t(count)) throw ProjectError(field + ": the icon file is cut short");
  std::vector<Resource> resources;
  std::vector<uint8_t> group;
  Add16(group, 0);
  Add16(group, 1);
  Add16(group, count);
  bool sizes[257] = {};
  for (uint16_t k = 0; k < count; ++k) {
    const std::size_t entry = 6 + 16 * std::size_t(k);
    const uint32_t bytes = Get32(file, entry + 8), offset = Get32(file, entry + 12);
    const std::string image = field + ": image " + std::to_string(k + 1);
    if (bytes < 40 || offset > file.size() || file.size() - offset < bytes) throw ProjectError(image + " lies outside the file");
    const std::vector<uint8_t> data(file.begin() + offset, file.begin() + offset + bytes);
    const bool png = std::memcmp(data.data(), "\x89PNG\r\n\x1A\n", 8) == 0;
    if (!png && (Get32(data, 0) != 40 || Get16(data, 12) != 1))
      throw ProjectError(image + " is neither a PNG nor a device-independent bitmap");
    const int width = file[entry] ? file[entry] : 256, height = file[entry + 1] ? file[entry + 1] : 256;
    if (width == height) sizes[width] = true;
    uint16_t planes = Get16(file, entry + 4), bits = Get16(file, entry + 6);
    if (bits == 0) bits = png ? 32 : Get16(data, 14);  // PNG images' entries often leave them 0
    if (planes == 0) planes = 1;
    Resource icon{ResourceId::Numbered(kIconResource), ResourceId::Numbered(uint16_t(k + 1)), kEnglishUs, 0, data};
    resources.push_back(std::move(icon));
    // GRPICONDIRENTRY: the directory entry with the resource's number in place of the offset.
    group.insert(group.end(), file.begin() + entry, file.begin() + entry + 4);
    Add16(group, planes);
    Add16(group, bits);
    Add32(group, bytes);
    Add16(group, uint16_t(k + 1));
  }
  std::string missing;
  for (int size : {16, 32, 48, 256})
    if (!sizes[size]) missing += (missing.empty() ? "" : ", ") + std::to_string(size) + " x " + std::to_string(size);
  if (!sizes[16] || !sizes[32])
    notes.push_back(field + " has no image of " + missing + " pixels; Windows scales another for those views");
  resources.push_back({ResourceId::Numbered(kGroupIconResource), ResourceId::Numbered(1), kEnglishUs, 0, group});
  return resources;
}

ProductFace PrepareProductFace(const Project& project, const std::string& outputName) {
  ProductFace face;
  std::string note;
  face.Numbers = FileVersionOf(project, note);
  if (!note.empty()) face.Notes.push_back(note);
  auto line = [](const std::string& field, const std::string& text) {
    if (!IsUtf8(text)) throw ProjectError(field + ": is not valid UTF-8 text");
    if (text.size() > 255) throw ProjectError(field + ": " + std::to_string(text.size()) + " bytes of UTF-8, at most 255 fit");
    for (char c : text)
      if (uint8_t(c) < 0x20 || c == 0x7F) throw ProjectError(field + ": must be one line without control characters");
    RefuseBidiControls(field, text);
    return text;
  };
  const std::string version = FileVersionText(face.Numbers);
  const std::string stem = PathToUtf8(PathFromUtf8(outputName).stem());
  std::vector<std::pair<std::string, std::string>> strings;
  if (!project.Publisher.empty()) strings.emplace_back("CompanyName", line("product.publisher", project.Publisher));
  strings.emplace_back("FileDescription", line("product.name", project.Name) + " Setup");
  strings.emplace_back("FileVersion", version);
  strings.emplace_back("InternalName", stem);
  if (!project.Copyright.empty()) strings.emplace_back("LegalCopyright", line("product.copyright", project.Copyright));
  strings.emplace_back("OriginalFilename", outputName);
  strings.emplace_back("ProductName", project.Name);
  strings.emplace_back("ProductVersion", project.Version.empty() ? version : line("product.version", project.Version));
  face.Version.push_back({ResourceId::Numbered(kVersionResource), ResourceId::Numbered(1), kEnglishUs, 0,
                          VersionRecord(face.Numbers, strings)});
  if (project.Icon) face.Icon = IconResources("product.icon", ReadFile("product.icon", *project.Icon, kMostIconBytes), face.Notes);
  if (project.SidePicture)
    face.SidePicture = SidePictureResource("product.side_picture", ReadFile("product.side_picture", *project.SidePicture, kMostSidePictureBytes),
                                           face.Notes);
  return face;
}

std::vector<uint8_t> ApplyProductFace(const std::vector<uint8_t>& stub, const ProductFace& face) {
  std::vector<Resource> resources = ReadResources(stub);
  const ResourceId picture = ResourceId::Named("SIDEPICTURE");
  uint16_t pictureLanguage = kEnglishUs;
  // The stub's version record, and its icons and picture when the product brings its own, give
  // way. The stub's own picture is a bitmap, or raw data that it unpacks (wizard/side_picture.h).
  std::erase_if(resources, [&](const Resource& r) {
    if ((r.Type == ResourceId::Numbered(kBitmapResource) || r.Type == ResourceId::Numbered(kRawDataResource)) &&
        r.Name == picture && !face.SidePicture.empty()) {
      pictureLanguage = r.Language;
      return true;
    }
    return r.Type == ResourceId::Numbered(kVersionResource) ||
           (!face.Icon.empty() && (r.Type == ResourceId::Numbered(kIconResource) ||
                                   r.Type == ResourceId::Numbered(kGroupIconResource)));
  });
  resources.insert(resources.end(), face.Version.begin(), face.Version.end());
  resources.insert(resources.end(), face.Icon.begin(), face.Icon.end());
  if (!face.SidePicture.empty())
    resources.push_back({ResourceId::Numbered(kBitmapResource), picture, pictureLanguage, 0, face.SidePicture});
  return ReplaceResources(stub, resources);
}

}  // namespace kestrin
