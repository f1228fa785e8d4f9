// Build step of the Windows setup program, run on the build machine: compresses the data setup.exe
// carries for itself, its English texts and its side picture, with LZMA, which the program decodes
// anyway for the packages it installs. Half the bytes of both leave the program this way.
//
//   builtin-data-packer texts <texts.cpp>
//   builtin-data-packer picture <picture.bmp> <picture.lzma>
//
// <texts.cpp> defines kPackedEnglishTexts, the texts of package/messages.h as one raw LZMA stream
// (package/builtin_texts.h). <picture.lzma> holds the picture without its file header (a bitmap
// resource's form): its length in four bytes, little-endian, then one raw LZMA stream. Both streams
// have the properties lc=3 lp=0 pb=2 and no end marker: they are made as the package's solid groups are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/messages.h"
#include "tools/encoder/lzma_encoder.h"

namespace {

[[noreturn]] void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "builtin-data-packer: %s: %s\n", name, what);
  std::exit(1);
}

// The package's solid groups' encoder (tools/encoder), with a window as large as any input here.
std::vector<uint8_t> Compress(const uint8_t* data, std::size_t size) {
  return kestrin::EncodeLzmaStream(data, size, 1u << 20, false);
}

void WriteTexts(const char* name) {
  const std::vector<uint8_t> texts = Compress(reinterpret_cast<const uint8_t*>(kestrin::kEnglishTexts),
                                              sizeof kestrin::kEnglishTexts);
  std::FILE* source = std::fopen(name, "w");
  if (source == nullptr) Fail("cannot be written", name);
  std::fprintf(source,
               "// Made by cmake/builtin-data-packer.cpp from package/messages.h: do not edit.\n"
               "#include \"package/builtin_texts.h\"\n\n"
               "namespace kestrin {\n\n"
               "extern const unsigned char kPackedEnglishTexts[] = {");
  for (std::size_t i = 0; i < texts.size(); ++i) std::fprintf(source, "%s%u,", i % 24 == 0 ? "\n" : "", texts[i]);
  std::fprintf(source, "\n};\nextern const unsigned kPackedEnglishTextsBytes = %zu;\n\n}  // namespace kestrin\n",
               texts.size());
  if (std::fclose(source) != 0) Fail("cannot be written", name);
}

void WritePicture(const char* bmp, const char* name) {
  std::ifstream in(bmp, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A BMP file: its 14-byte file header, which a bitmap resource does not hold, begins with "BM".
  if (!in || file.size() <= 14 + 40 || file[0] != 'B' || file[1] != 'M') Fail("is not a BMP file", bmp);
  const std::size_t bytes = file.size() - 14;
  std::vector<uint8_t> picture = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
  const std::vector<uint8_t> stream = Compress(file.data() + 14, bytes);
  picture.insert(picture.end(), stream.begin(), stream.end());
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
  if (!out.flush()) Fail("cannot be written", name);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "texts" && argc == 3)
    WriteTexts(argv[2]);
  else if (mode == "picture" && argc == 4)
    WritePicture(argv[2], argv[3]);
  else
    Fail("usage: builtin-data-packer texts <texts.cpp> | picture <picture.bmp> <picture.lzma>", "arguments");
  return 0;
}
