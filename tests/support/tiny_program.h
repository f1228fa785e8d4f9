// A small Windows program image made byte by byte, as a linker lays one out: headers, .text, a
// resource section and what follows it. Its resource directory is written here by hand, apart
// from the tools' writer, so that tests read it with the tools' reader and compare.
//
// Resources: RT_BITMAP "SIDEPICTURE" (language 1033) and RT_MANIFEST #1 (1033), with the contents
// kTinyPicture and kTinyManifest.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kestrin::test {

inline const std::string kTinyPicture = "picture bytes";
inline const std::string kTinyManifest = "<assembly/>";

struct TinyProgramShape {
  bool Plus = false;                  // PE32+ (x86-64) instead of PE32 (i386)
  bool Resources = true;              // a resource section; without it, no resource directory
  const char* After = ".reloc";       // the section after .rsrc: ".reloc" (base relocations), ".tls" (the
                                      // TLS directory lies in it), or nullptr for none
  uint32_t Checksum = 0;              // the header's checksum field
};

inline std::vector<uint8_t> TinyProgram(const TinyProgramShape& shape = {}) {
  constexpr uint32_t kFileUnit = 0x200, kPage = 0x1000;
  const std::size_t optionalSize = shape.Plus ? 240 : 224, fixed = shape.Plus ? 112 : 96;
  const int sections = 1 + int(shape.Resources) + int(shape.After != nullptr);
  std::vector<uint8_t> image(kFileUnit * (1 + sections), 0);
  auto put16 = [&](std::size_t at, uint32_t v) { image[at] = uint8_t(v), image[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](std::size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  image[0] = 'M', image[1] = 'Z';
  put32(0x3C, 0x80);
  std::memcpy(&image[0x80], "PE\0\0", 4);
  put16(0x84, shape.Plus ? 0x8664 : 0x14C);
  put16(0x86, uint32_t(sections));
  put16(0x94, uint32_t(optionalSize));
  put16(0x96, shape.Plus ? 0x22 : 0x102);
  const std::size_t optional = 0x98, directories = optional + fixed;
  put16(optional, shape.Plus ? 0x20B : 0x10B);
  put32(optional + 16, kPage);  // entry point
  put32(optional + 32, kPage);
  put32(optional + 36, kFileUnit);
  put32(optional + 56, kPage * (1 + uint32_t(sections)));  // SizeOfImage
  put32(optional + 60, kFileUnit);                         // SizeOfHeaders
  put32(optional + 64, shape.Checksum);
  put16(optional + 68, 2);  // the GUI subsystem
  put32(optional + fixed - 4, 16);

  std::size_t header = optional + optionalSize;
  uint32_t address = kPage, offset = kFileUnit;
  auto section = [&](const char* name, uint32_t size, uint32_t characteristics) {
    std::memcpy(&image[header], name, std::strlen(name));
    put32(header + 8, size);
    put32(header + 12, address);
    put32(header + 16, kFileUnit);
    put32(header + 20, offset);
    put32(header + 36, characteristics);
    header += 40;
    const uint32_t at = offset;
    address += kPage, offset += kFileUnit;
    return at;
  };
  const uint32_t text = section(".text", 16, 0x60000020);
  image[text] = 0xC3;  // ret
  put32(optional + 4, kFileUnit);  // SizeOfCode
  uint32_t initialized = 0;
  if (shape.Resources) {
    // root -> RT_BITMAP (named entries) and RT_MANIFEST -> one language each -> data entries.
    const uint32_t rva = address, at = section(".rsrc", 0xD8, 0x40000040);
    initialized += kFileUnit;
    auto table = [&](uint32_t t, uint32_t named, uint32_t ids) { put16(at + t + 12, named), put16(at + t + 14, ids); };
    auto entry = [&](uint32_t e, uint32_t name, uint32_t target) { put32(at + e, name), put32(at + e + 4, target); };
    table(0x00, 0, 2);
    entry(0x10, 2, 0x80000000u | 0x20);
    entry(0x18, 24, 0x80000000u | 0x38);
    table(0x20, 1, 0);
    entry(0x30, 0x80000000u | 0xA0, 0x80000000u | 0x50);
    table(0x38, 0, 1);
    entry(0x48, 1, 0x80000000u | 0x68);
    table(0x50, 0, 1);
    entry(0x60, 1033, 0x80);
    table(0x68, 0, 1);
    entry(0x78, 1033, 0x90);
    put32(at + 0x80, rva + 0xB8), put32(at + 0x84, uint32_t(kTinyPicture.size()));
    put32(at + 0x90, rva + 0xC8), put32(at + 0x94, uint32_t(kTinyManifest.size()));
    const std::string name = "SIDEPICTURE";
    put16(at + 0xA0, uint32_t(name.size()));
    for (std::size_t k = 0; k < name.size(); ++k) put16(at + 0xA2 + 2 * k, uint8_t(name[k]));
    std::memcpy(&image[at + 0xB8], kTinyPicture.data(), kTinyPicture.size());
    std::memcpy(&image[at + 0xC8], kTinyManifest.data(), kTinyManifest.size());
    put32(directories + 8 * 2, rva), put32(directories + 8 * 2 + 4, 0xD8);
  }
  if (shape.After) {
    const bool relocations = std::strcmp(shape.After, ".reloc") == 0;
    const uint32_t rva = address, at = section(shape.After, 12, relocations ? 0x42000040 : 0xC0000040);
    initialized += kFileUnit;
    put32(at, kPage), put32(at + 4, 12), put16(at + 8, 0x3000 | 4);  // one HIGHLOW relocation in .text
    const int directory = relocations ? 5 : 9;
    put32(directories + 8 * directory, rva), put32(directories + 8 * directory + 4, 12);
  }
  put32(optional + 8, initialized);
  return image;
}

}  // namespace kestrin::test
