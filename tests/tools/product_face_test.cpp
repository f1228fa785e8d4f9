// The product's face: the four numbers of the version record, the record itself walked back
// block by block, the icon's resources, the side picture taken, decoded, scaled and coded, and the
// stub rewritten with all of them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "tests/support/tiny_program.h"
#include "tests/tools/tool_test_support.h"
#include "tools/product_face.h"

namespace kestrin::test {
namespace {

uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// ---- The four numbers ---------------------------------------------------------------------------

TEST(ProductFace, FileVersionFromTheVersionOrItsOwnField) {
  const struct {
    const char* Version;
    const char* Field;  // product.file_version
    kestrin::FileVersion Expected;
    bool Note;
  } cases[] = {
      {"2.1-beta", "", {2, 1, 0, 0}, false},
      {"3.0.12 build 7", "", {3, 0, 12, 0}, false},
      {"1.2.3.4", "", {1, 2, 3, 4}, false},
      {"10", "", {10, 0, 0, 0}, false},
      {"", "", {0, 0, 0, 0}, false},
      {"beta", "", {0, 0, 0, 0}, true},
      {"2.1-beta", "2.0.99.1", {2, 0, 99, 1}, false},
      {"1.2.3.4.5", "1.2.3.4", {1, 2, 3, 4}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + " / " + c.Field);
    Project project;
    project.Version = c.Version;
    project.FileVersion = c.Field;
    std::string note;
    EXPECT_EQ(FileVersionOf(project, note), c.Expected);
    EXPECT_EQ(!note.empty(), c.Note) << note;
  }
  const struct {
    const char* Version;
    const char* Field;
    const char* Said;
  } refused[] = {
      {"1.2.3.4.5", "", "product.version: \"1.2.3.4.5\" begins with more than four numbers"},
      {"70000.1", "", "product.version: \"70000.1\" begins with a number past 65535"},
      {"1.0", "2.x", "product.file_version: \"2.x\" is not one to four numbers"},
      {"1.0", "1.2.3.4.5", "product.file_version: \"1.2.3.4.5\" is not one to four numbers"},
      {"1.0", "1.65536", "product.file_version: the number 2 is past 65535"},
  };
  for (const auto& c : refused) {
    Project project;
    project.Version = c.Version;
    project.FileVersion = c.Field;
    std::string note;
    try {
      FileVersionOf(project, note);
      ADD_FAILURE() << c.Said;
    } catch (const ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
    }
  }
}

// ---- The version record -------------------------------------------------------------------------

struct Block {
  std::u16string Key;
  std::vector<uint8_t> Value;  // as it lies, binary or UTF-16
  std::vector<Block> Children;
};

// Walks a VS_VERSIONINFO block: length, value length, type, key, padding, value, padding, children.
Block Walk(const std::vector<uint8_t>& b, std::size_t at, std::size_t end) {
  Block block;
  const std::size_t length = U16(b, at), valueLength = U16(b, at + 2), type = U16(b, at + 4);
  EXPECT_LE(at + length, end);
  std::size_t p = at + 6;
  while (U16(b, p) != 0) block.Key += char16_t(U16(b, p)), p += 2;
  p = (p + 2 + 3) / 4 * 4;
  const std::size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;
  block.Value.assign(b.begin() + p, b.begin() + p + valueBytes);
  p = (p + valueBytes + 3) / 4 * 4;
  while (p < at + length) {
    block.Children.push_back(Walk(b, p, at + length));
    p = (p + U16(b, p) + 3) / 4 * 4;
  }
  return block;
}

std::string Narrow(const std::vector<uint8_t>& utf16) {
  std::string out;
  for (std::size_t k = 0; k + 1 < utf16.size() && U16(utf16, k) != 0; k += 2) out += char(U16(utf16, k));
  return out;
}

TEST(ProductFace, VersionRecordWalksBackToItsStringsAndNumbers) {
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", "Example Ltd"}, {"FileDescription", "Example Editor Setup"}, {"FileVersion", "2.1.0.7"},
      {"ProductVersion", "2.1-beta"}, {"OriginalFilename", "ee.exe"}};
  const std::vector<uint8_t> record = VersionRecord({2, 1, 0, 7}, strings);
  ASSERT_EQ(U16(record, 0), record.size());
  const Block root = Walk(record, 0, record.size());
  EXPECT_EQ(root.Key, u"VS_VERSION_INFO");
  ASSERT_EQ(root.Value.size(), 52u);
  EXPECT_EQ(U32(root.Value, 0), 0xFEEF04BDu);
  EXPECT_EQ(U32(root.Value, 8), 0x00020001u);   // file version, high
  EXPECT_EQ(U32(root.Value, 12), 0x00000007u);  // file version, low
  EXPECT_EQ(U32(root.Value, 16), 0x00020001u);  // product version
  EXPECT_EQ(U32(root.Value, 20), 0x00000007u);
  ASSERT_EQ(root.Children.size(), 2u);
  const Block& fileInfo = root.Children[0];
  EXPECT_EQ(fileInfo.Key, u"StringFileInfo");
  ASSERT_EQ(fileInfo.Children.size(), 1u);
  EXPECT_EQ(fileInfo.Children[0].Key, u"040904B0");
  std::vector<std::pair<std::string, std::string>> read;
  for (const Block& entry : fileInfo.Children[0].Children)
    read.emplace_back(Narrow({reinterpret_cast<const uint8_t*>(entry.Key.data()),
                              reinterpret_cast<const uint8_t*>(entry.Key.data() + entry.Key.size())}),
                      Narrow(entry.Value));
  EXPECT_EQ(read, strings);
  const Block& varInfo = root.Children[1];
  EXPECT_EQ(varInfo.Key, u"VarFileInfo");
  ASSERT_EQ(varInfo.Children.size(), 1u);
  EXPECT_EQ(varInfo.Children[0].Key, u"Translation");
  EXPECT_EQ(varInfo.Children[0].Value, (std::vector<uint8_t>{0x09, 0x04, 0xB0, 0x04}));
}

// ---- The icon -------------------------------------------------------------------------------------

// An .ico file: for each size, a 32-bit image of one colour (a bitmap, or a PNG for 256).
std::vector<uint8_t> IconFile(const std::vector<int>& sizes) {
  std::vector<std::vector<uint8_t>> images;
  for (int size : sizes) {
    std::vector<uint8_t> image;
    if (size == 256) {
      image = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      image.resize(200, 0);
    } else {
      image.resize(40 + std::size_t(size) * size * 4 + std::size_t(size) * ((size + 31) / 32 * 4), 0x55);
      const uint32_t header[] = {40, uint32_t(size), uint32_t(size * 2)};
      std::memcpy(image.data(), header, sizeof header);
      image[12] = 1, image[13] = 0, image[14] = 32, image[15] = 0;
    }
    images.push_back(image);
  }
  std::vector<uint8_t> file = {0, 0, 1, 0, uint8_t(sizes.size()), 0};
  uint32_t offset = uint32_t(6 + 16 * sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const uint8_t side = uint8_t(sizes[k] == 256 ? 0 : sizes[k]);
    const uint32_t bytes = uint32_t(images[k].size());
    const uint8_t entry[16] = {side, side, 0, 0, 1, 0, 32, 0, uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), 0,
                               uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), 0};
    file.insert(file.end(), entry, entry + 16);
    offset += bytes;
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

TEST(ProductFace, IconImagesBecomeIconsAndTheirGroup) {
  const std::vector<uint8_t> file = IconFile({16, 32, 48, 256});
  std::vector<std::string> notes;
  const std::vector<Resource> icon = IconResources("product.icon", file, notes);
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(icon.size(), 5u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(icon[k].Type == ResourceId::Numbered(kIconResource));
    EXPECT_TRUE(icon[k].Name == ResourceId::Numbered(uint16_t(k + 1)));
    const uint32_t offset = U32(file, 6 + 16 * k + 12), bytes = U32(file, 6 + 16 * k + 8);
    EXPECT_EQ(icon[k].Data, std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + bytes));
  }
  const Resource& group = icon[4];
  EXPECT_TRUE(group.Type == ResourceId::Numbered(kGroupIconResource));
  EXPECT_TRUE(group.Name == ResourceId::Numbered(1));
  ASSERT_EQ(group.Data.size(), 6u + 14 * 4);
  EXPECT_EQ(U16(group.Data, 4), 4);
  for (int k = 0; k < 4; ++k) {
    const std::size_t entry = 6 + 14 * std::size_t(k);
    EXPECT_EQ(group.Data[entry], file[6 + 16 * k]);               // width
    EXPECT_EQ(U16(group.Data, entry + 6), 32);                     // bits per pixel
    EXPECT_EQ(U32(group.Data, entry + 8), icon[k].Data.size());    // bytes
    EXPECT_EQ(U16(group.Data, entry + 12), k + 1);                 // the icon's number
  }
  IconResources("product.icon", IconFile({48}), notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("16 x 16, 32 x 32, 256 x 256"), std::string::npos) << notes[0];

  std::vector<uint8_t> outside = file;
  outside[6 + 15] = 0x7F;  // the first image's offset past the end
  const struct {
    const char* Case;
    std::vector<uint8_t> File;
    const char* Said;
  } refused[] = {{"a PNG file", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}, "not an icon file"},
                 {"no images", {0, 0, 1, 0, 0, 0}, "holds no image"},
                 {"cut short", std::vector<uint8_t>(file.begin(), file.begin() + 30), "cut short"},
                 {"an image outside", outside, "image 1 lies outside the file"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Case);
    try {
      IconResources("product.icon", c.File, notes);
      ADD_FAILURE() << "not refused";
    } catch (const ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("product.icon: ", 0), 0u) << e.what();
    }
  }
}

// ---- The side picture -----------------------------------------------------------------------------

std::vector<uint8_t> Png(int width, int height, const std::function<uint32_t(int x, int y)>& rgba) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) pixels.push_back(uint8_t(rgba(x, y) >> (24 - 8 * c)));
  std::vector<uint8_t> png;
  stbi_write_png_to_func([](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }, &png, width, height, 4, pixels.data(), width * 4);
  return png;
}

// The pixels of a bitmap resource as 0xRRGGBB, top row first: 24-bit, or 8-bit run-length coded.
std::vector<uint32_t> Pixels(const std::vector<uint8_t>& bitmap) {
  const int width = int(U32(bitmap, 4)), height = int(U32(bitmap, 8)), bits = U16(bitmap, 14);
  const uint32_t compression = U32(bitmap, 16), colours = U32(bitmap, 32);
  std::vector<uint32_t> out(std::size_t(width) * height);
  if (bits == 24 && compression == 0) {
    const std::size_t stride = (3 * width + 3) / 4 * 4;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::size_t p = 40 + (height - 1 - y) * stride + 3 * x;
        out[std::size_t(y) * width + x] = uint32_t(bitmap[p + 2]) << 16 | bitmap[p + 1] << 8 | bitmap[p];
      }
    return out;
  }
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(compression, 1u);
  std::size_t p = 40 + 4 * colours;
  int x = 0, y = height - 1;
  while (p + 1 < bitmap.size()) {
    const uint8_t count = bitmap[p], value = bitmap[p + 1];
    p += 2;
    if (count == 0 && value == 1) break;
    if (count == 0 && value == 0) {
      EXPECT_EQ(x, width);
      x = 0, --y;
      continue;
    }
    EXPECT_NE(count, 0) << "absolute runs are never written";
    const uint32_t colour = U32(bitmap, 40 + 4 * value) & 0xFFFFFF;
    for (int k = 0; k < count; ++k) out[std::size_t(y) * width + x++] = colour;
  }
  EXPECT_EQ(y, 0);
  return out;
}

TEST(ProductFace, SidePictureIsTakenOrDecodedScaledAndCoded) {
  const fs::path ownPicture = fs::path(KESTRIN_SOURCE_DIR) / "app" / "side_picture.bmp";
  const std::vector<uint8_t> bmp = ReadBytes(ownPicture);
  std::vector<std::string> notes;
  // A BMP of the wizard's size, run-length coded, is the resource as it is.
  EXPECT_EQ(SidePictureResource("p", bmp, notes), std::vector<uint8_t>(bmp.begin() + 14, bmp.end()));
  EXPECT_TRUE(notes.empty());

  // Two colours over a transparent corner, twice the size: halved, 8 bits, run-length coded.
  const uint32_t red = 0xC02040, blue = 0x2040C0;
  const std::vector<uint8_t> halves = Png(300, 600, [&](int x, int y) {
    return x >= 280 && y < 20 ? 0x00000000u : (y < 300 ? red : blue) << 8 | 0xFF;
  });
  std::vector<uint8_t> bitmap = SidePictureResource("p", halves, notes);
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(U32(bitmap, 4), 150u);
  ASSERT_EQ(U32(bitmap, 8), 300u);
  std::vector<uint32_t> pixels = Pixels(bitmap);
  EXPECT_EQ(pixels[50 * 150 + 20], red);
  EXPECT_EQ(pixels[250 * 150 + 20], blue);
  EXPECT_EQ(pixels[2 * 150 + 147], 0xFFFFFFu);  // transparent: white

  // Many colours and another shape: stretched, with a note, and 24 bits.
  const std::vector<uint8_t> noisy = Png(120, 100, [](int x, int y) { return uint32_t((x * 2) << 24 | (y * 2) << 16 | 0x80FF); });
  bitmap = SidePictureResource("product.side_picture", noisy, notes);
  EXPECT_EQ(U16(bitmap, 14), 24);
  EXPECT_EQ(bitmap.size(), 40u + 452 * 300);
  pixels = Pixels(bitmap);
  EXPECT_NEAR(int(pixels[0] >> 16), 0, 4);
  EXPECT_NEAR(int(pixels[299 * 150 + 149] >> 8 & 0xFF), 198, 6);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "product.side_picture is 120 x 100 pixels; it is stretched to the wizard's 150 x 300");

  try {
    SidePictureResource("product.side_picture", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, notes);
    ADD_FAILURE() << "not refused";
  } catch (const ProjectError& e) {
    EXPECT_NE(std::string(e.what()).find("product.side_picture: cannot read the picture"), std::string::npos) << e.what();
  }
}

// A BMP file with a 40-byte header, a grey colour table of colours entries and the pixel bytes
// as given; imageSize is the header's biSizeImage.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                         const std::vector<uint8_t>& pixels, uint32_t colours = 0, uint32_t imageSize = 0) {
  std::vector<uint8_t> file = {'B', 'M'};
  auto add16 = [&](uint32_t v) { file.push_back(uint8_t(v)), file.push_back(uint8_t(v >> 8)); };
  auto add32 = [&](uint32_t v) { add16(v & 0xFFFF), add16(v >> 16); };
  const uint32_t offset = 14 + 40 + 4 * colours;
  add32(offset + uint32_t(pixels.size()));
  add32(0);
  add32(offset);
  for (uint32_t v : {40u, uint32_t(width), uint32_t(height)}) add32(v);
  add16(1);
  add16(bits);
  for (uint32_t v : {compression, imageSize, 3780u, 3780u, colours, 0u}) add32(v);
  for (uint32_t k = 0; k < colours; ++k) add32(k * 0x010101u);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// Run-length codes (BI_RLE8) for 300 lines of 150 pixels, the colour of each line its number mod 4.
std::vector<uint8_t> RleLines(int lines = 300) {
  std::vector<uint8_t> codes;
  for (int y = 0; y < lines; ++y) codes.insert(codes.end(), {150, uint8_t(y % 4), 0, 0});
  codes.back() = 1;  // the last end of line becomes the end of the bitmap
  return codes;
}

// A PNG of width x height RGBA pixels whose one IDAT chunk unpacks to unpacked zero bytes: a
// deflate block of fixed codes, a literal 0 and then copies of 258 bytes one byte back.
std::vector<uint8_t> ZeroPng(uint32_t width, uint32_t height, uint64_t unpacked) {
  std::vector<uint8_t> deflate;
  uint64_t bit = 0;
  auto bits = [&](uint32_t value, int count, bool code) {  // Huffman codes go most significant bit first
    for (int k = 0; k < count; ++k) {
      if (bit % 8 == 0) deflate.push_back(0);
      const uint32_t b = code ? (value >> (count - 1 - k)) & 1 : (value >> k) & 1;
      deflate.back() |= uint8_t(b << (bit % 8));
      ++bit;
    }
  };
  bits(1, 1, false);          // the last block
  bits(1, 2, false);          // fixed codes
  bits(0x30, 8, true);        // literal 0
  for (uint64_t done = 1; done + 258 <= unpacked; done += 258) {
    bits(0xC5, 8, true);      // length 258 (code 285)
    bits(0, 5, true);         // distance 1
  }
  bits(0, 7, true);           // end of block
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto add32 = [&](uint32_t v) { for (int k = 3; k >= 0; --k) png.push_back(uint8_t(v >> (8 * k))); };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    add32(uint32_t(data.size()));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    add32(0);  // the CRC, which the decoder does not check
  };
  std::vector<uint8_t> header;
  for (uint32_t v : {width, height}) for (int k = 3; k >= 0; --k) header.push_back(uint8_t(v >> (8 * k)));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  std::vector<uint8_t> zlib = {0x78, 0x01};
  zlib.insert(zlib.end(), deflate.begin(), deflate.end());
  zlib.insert(zlib.end(), {0, 0, 0, 0});
  chunk("IDAT", zlib);
  chunk("IEND", {});
  return png;
}

// Pictures whose header or data would make the decoder divide by zero, read past the file, or
// take seconds and gigabytes are refused, from the header where it says enough; a BMP that is
// taken as it is has all its pixels, so that the setup program's LoadBitmap reads none past it.
TEST(ProductFace, PicturesAreBoundedBeforeTheyAreDecoded) {
  std::vector<std::string> notes;
  const std::vector<uint8_t> rows8(152 * 300, 7);  // 8 bits a pixel: rows of 152 bytes
  std::vector<uint8_t> noEnd = RleLines();
  noEnd.resize(noEnd.size() - 2);  // the last line's end and the end of the bitmap gone
  std::vector<uint8_t> runPast = RleLines();
  runPast[0] = 151;
  std::vector<uint8_t> moved = RleLines(60);
  moved.insert(moved.end() - 2, {0, 2, 0, 250});  // a move from line 59 to 309
  const struct {
    const char* Case;
    std::vector<uint8_t> File;
    const char* Said;
  } refused[] = {
      {"no width", Bmp(0, 300, 24, 0, {}), "the picture is 0 x 300 pixels, it has no pixels"},
      {"no height", Bmp(150, 0, 8, 0, {}, 256), "the picture is 150 x 0 pixels, it has no pixels"},
      {"12,000 a side", Bmp(12000, 12000, 24, 0, {}), "the picture is 12000 x 12000 pixels; at most 4096 pixels a side"},
      {"too many pixels", ZeroPng(4096, 4096, 1000), "the picture is 4096 x 4096 pixels; at most 4096 pixels a side and 8388608"},
      {"a BMP of the wizard's size cut short",
       Bmp(150, 300, 8, 0, std::vector<uint8_t>(rows8.begin(), rows8.begin() + 152 * 200), 256),
       "the BMP is cut short: its pixels need 45600 bytes from offset 1078"},
      {"another BMP cut short", Bmp(2048, 4096, 32, 0, std::vector<uint8_t>(100, 1)), "the BMP is cut short"},
      {"run-length codes without an end", Bmp(150, 300, 8, 1, noEnd, 4, uint32_t(noEnd.size())),
       "the run-length coded BMP is damaged: its codes have no end-of-bitmap code"},
      {"run-length codes past the image size", Bmp(150, 300, 8, 1, RleLines(), 4, 100), "no end-of-bitmap code"},
      {"run-length codes past the file", Bmp(150, 300, 8, 1, RleLines(), 4, 99999), "run past the end of the file"},
      {"a run past the edge", Bmp(150, 300, 8, 1, runPast, 4, uint32_t(runPast.size())), "a run goes past the edge"},
      {"a move past the top", Bmp(150, 300, 8, 1, moved, 4, uint32_t(moved.size())), "a move goes past the edge"},
      {"run-length codes at another size", Bmp(75, 150, 8, 1, RleLines(150), 4, 99), "taken only at the wizard's 150 x 300"},
      // 1 x 2 pixels whose data unpacks to 80 MB: the decoder stops where a picture within the bounds would.
      {"data that unpacks to more than its pixels", ZeroPng(1, 2, 80'000'000), "the picture's data unpacks to more than its 1 x 2 pixels need"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Case);
    try {
      SidePictureResource("product.side_picture", c.File, notes);
      ADD_FAILURE() << "not refused";
    } catch (const ProjectError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("product.side_picture: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
    }
  }
  // Whole ones of the wizard's size are taken as they are: uncompressed, and run-length coded with
  // end-of-line codes, a move and copied runs.
  std::vector<uint8_t> mixed = {0, 2, 0, 1, 0, 3, 1, 2, 3, 0, 147, 5, 0, 0};  // a move, a copied run, a run, a line's end
  const std::vector<uint8_t> rest = RleLines(298);
  mixed.insert(mixed.end(), rest.begin(), rest.end());
  for (const std::vector<uint8_t>& whole :
       {Bmp(150, 300, 8, 0, rows8, 256), Bmp(150, -300, 8, 0, rows8, 256), Bmp(150, 300, 8, 1, RleLines(), 4, 1200),
        Bmp(150, 300, 8, 1, mixed, 4, uint32_t(mixed.size()))})
    EXPECT_EQ(SidePictureResource("p", whole, notes), std::vector<uint8_t>(whole.begin() + 14, whole.end()));
  // A small uncompressed one is decoded and scaled.
  const std::vector<uint8_t> small = SidePictureResource("p", Bmp(2, 4, 8, 0, std::vector<uint8_t>(16, 1), 256), notes);
  EXPECT_EQ(U32(small, 4), 150u);
  EXPECT_EQ(U32(small, 8), 300u);
}

// ---- The stub rewritten ---------------------------------------------------------------------------

class ProductFaceFiles : public ScratchTest {};

TEST_F(ProductFaceFiles, StubCarriesTheFaceAndKeepsItsManifest) {
  const fs::path folder = root_;
  WriteBytes(folder / "app.ico", IconFile({16, 32}));
  WriteBytes(folder / "side.png", Png(150, 300, [](int, int y) { return y < 150 ? 0x102030FFu : 0x405060FFu; }));
  Project project;
  project.Name = "Example Editor";
  project.Version = "2.1-beta";
  project.Publisher = "Example Ltd";
  project.Copyright = "(c) 2025 Example Ltd";
  project.Icon = folder / "app.ico";
  project.SidePicture = folder / "side.png";
  const ProductFace face = PrepareProductFace(project, "example-setup.exe");
  const std::vector<uint8_t> stub = ApplyProductFace(TinyProgram(), face);
  std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> byName;
  for (const Resource& r : ReadResources(stub)) byName[{r.Type.Text(), r.Name.Text()}] = r.Data;
  EXPECT_EQ(byName.size(), 6u);  // two icons, their group, the version record, the picture, the manifest
  const std::string manifest(byName[{"#24", "#1"}].begin(), byName[{"#24", "#1"}].end());
  EXPECT_EQ(manifest, kTinyManifest);
  EXPECT_EQ((byName[{"#2", "SIDEPICTURE"}]), face.SidePicture);
  EXPECT_EQ((byName[{"#16", "#1"}]), face.Version[0].Data);
  EXPECT_EQ((byName[{"#14", "#1"}]), face.Icon.back().Data);
  const Block root = Walk(face.Version[0].Data, 0, face.Version[0].Data.size());
  std::map<std::string, std::string> strings;
  for (const Block& entry : root.Children[0].Children[0].Children)
    strings[Narrow({reinterpret_cast<const uint8_t*>(entry.Key.data()),
                    reinterpret_cast<const uint8_t*>(entry.Key.data() + entry.Key.size())})] = Narrow(entry.Value);
  EXPECT_EQ(strings, (std::map<std::string, std::string>{{"CompanyName", "Example Ltd"},
                                                          {"FileDescription", "Example Editor Setup"},
                                                          {"FileVersion", "2.1.0.0"},
                                                          {"InternalName", "example-setup"},
                                                          {"LegalCopyright", "(c) 2025 Example Ltd"},
                                                          {"OriginalFilename", "example-setup.exe"},
                                                          {"ProductName", "Example Editor"},
                                                          {"ProductVersion", "2.1-beta"}}));
}

// The stub's own picture, compressed raw data of the same name, gives way to the product's picture
// (the program would show the bitmap first anyway, but would carry both) and stays without one.
TEST(ProductFace, StubsOwnCompressedPictureGivesWayToTheProducts) {
  std::vector<Resource> resources = ReadResources(TinyProgram());
  for (Resource& r : resources)
    if (r.Type == ResourceId::Numbered(kBitmapResource)) r.Type = ResourceId::Numbered(kRawDataResource);
  const std::vector<uint8_t> stub = ReplaceResources(TinyProgram(), resources);
  auto pictures = [](const std::vector<uint8_t>& program) {
    std::vector<std::string> found;
    for (const Resource& r : ReadResources(program))
      if (r.Name == ResourceId::Named("SIDEPICTURE")) found.push_back(r.Type.Text());
    return found;
  };
  ProductFace face;
  EXPECT_EQ(pictures(ApplyProductFace(stub, face)), std::vector<std::string>{"#10"});
  face.SidePicture = {1, 2, 3};
  EXPECT_EQ(pictures(ApplyProductFace(stub, face)), std::vector<std::string>{"#2"});
}

}  // namespace
}  // namespace kestrin::test
