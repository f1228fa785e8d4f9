// PE resource writer fuzz target. Input: a program file; its last byte sets the size of a resource
// added to the ones it holds, so that the section grows past its room and the sections behind it
// move. A program the writer takes is written so that it parses back, read here apart from the
// writer's own reader of the layout:
//  - its resources are exactly the ones given, and writing them again gives the same bytes;
//  - every section keeps its name, flags, sizes and bytes; those before the resources stay where
//    they were, those behind move together, in memory by whole section alignments;
//  - the sections lie in address and file order without overlapping, inside the file, aligned;
//  - every data directory but the resources' is intact: the same size, and the same bytes at its
//    address (which only the base relocations' may change, by the sections' move);
//  - SizeOfImage covers the last section, and the checksum is the file's.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/pe_resources.h"

namespace {

using kestrin::fuzz::Require;

uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct Sec {
  std::string Name;
  uint32_t VirtualSize, Address, RawSize, RawOffset, Flags;
};

struct Image {
  std::size_t Optional = 0;
  uint32_t SectionAlignment = 0, FileAlignment = 0, HeadersSize = 0, ImageSize = 0, Checksum = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Directories;  // the first 16: address, size
  std::vector<Sec> Sections;
};

// The headers of a program the writer took (the input passed its own checks, so this only
// stops at what a written program must hold).
Image Parse(const std::vector<uint8_t>& b) {
  Image image;
  Require(b.size() >= 64 && b[0] == 'M' && b[1] == 'Z', "no MZ header");
  const std::size_t pe = U32(b, 0x3C);
  Require(pe + 24 <= b.size(), "the PE header lies past the file");
  const std::size_t count = b[pe + 6] | b[pe + 7] << 8, optionalSize = b[pe + 20] | b[pe + 21] << 8;
  image.Optional = pe + 24;
  const bool plus = (b[image.Optional] | b[image.Optional + 1] << 8) == 0x20B;
  const std::size_t fixed = plus ? 112 : 96, table = image.Optional + optionalSize;
  Require(table + 40 * count <= b.size(), "the section table lies past the file");
  image.SectionAlignment = U32(b, image.Optional + 32);
  image.FileAlignment = U32(b, image.Optional + 36);
  image.ImageSize = U32(b, image.Optional + 56);
  image.HeadersSize = U32(b, image.Optional + 60);
  image.Checksum = U32(b, image.Optional + 64);
  const uint32_t directories = std::min<uint32_t>(U32(b, image.Optional + fixed - 4), 16);
  for (uint32_t k = 0; k < directories; ++k)
    image.Directories.emplace_back(U32(b, image.Optional + fixed + 8 * k), U32(b, image.Optional + fixed + 8 * k + 4));
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = table + 40 * k;
    image.Sections.push_back({std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 8)),
                              U32(b, at + 8), U32(b, at + 12), U32(b, at + 16), U32(b, at + 20), U32(b, at + 36)});
  }
  return image;
}

uint64_t End(const Sec& s) { return uint64_t(s.Address) + std::max(s.VirtualSize, s.RawSize); }

// The bytes a loader sees at address: from the headers, or a section's file data, zeros past it.
std::optional<std::vector<uint8_t>> Mapped(const std::vector<uint8_t>& b, const Image& image, uint64_t address, uint64_t size) {
  if (address + size <= image.HeadersSize && address + size <= b.size())
    return std::vector<uint8_t>(b.begin() + address, b.begin() + address + size);
  for (const Sec& s : image.Sections)
    if (address >= s.Address && address + size <= End(s)) {
      std::vector<uint8_t> out(size, 0);
      for (uint64_t k = 0; k < size; ++k)
        if (address - s.Address + k < s.RawSize) out[k] = b[s.RawOffset + (address - s.Address) + k];
      return out;
    }
  return std::nullopt;
}

std::vector<kestrin::Resource> Sorted(std::vector<kestrin::Resource> r) {
  std::sort(r.begin(), r.end(), [](const auto& x, const auto& y) {
    return std::tie(x.Type, x.Name, x.Language) < std::tie(y.Type, y.Name, y.Language);
  });
  return r;
}

bool Same(const std::vector<kestrin::Resource>& a, const std::vector<kestrin::Resource>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!(a[k].Type == b[k].Type) || !(a[k].Name == b[k].Name) || a[k].Language != b[k].Language ||
        a[k].CodePage != b[k].CodePage || a[k].Data != b[k].Data)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrin;
  const std::vector<uint8_t> program(data, data + size);
  std::vector<Resource> resources;
  try {
    resources = ReadResources(program);
  } catch (const PeError&) {
    return 0;
  }
  const ResourceId added = ResourceId::Named("FUZZ");
  std::erase_if(resources, [&](const Resource& r) { return r.Name == added; });
  resources.push_back({ResourceId::Numbered(kBitmapResource), added, 1033, 0,
                       std::vector<uint8_t>(size == 0 ? 0 : std::size_t(data[size - 1]) * 256, 0xAB)});
  std::vector<uint8_t> out;
  try {
    out = ReplaceResources(program, resources);
  } catch (const PeError&) {
    return 0;
  }
  std::vector<Resource> read;
  try {
    read = ReadResources(out);
    Require(ReplaceResources(out, read) == out, "writing the written resources again changes the program");
  } catch (const PeError& e) {
    Require(false, std::string("the written program cannot be read again: ") + e.what());
  }
  Require(Same(Sorted(read), Sorted(resources)), "the written resources read back differently");

  const Image before = Parse(program), after = Parse(out);
  Require(before.Sections.size() == after.Sections.size(), "the number of sections changed");
  const auto rsrc = std::find_if(before.Sections.begin(), before.Sections.end(),
                                 [&](const Sec& s) { return s.Address == before.Directories[2].first; });
  Require(rsrc != before.Sections.end(), "the writer took a program whose resources start no section");
  const std::size_t index = std::size_t(rsrc - before.Sections.begin());
  const int64_t addressShift = int64_t(after.Sections.back().Address) - int64_t(before.Sections.back().Address);
  Require(addressShift >= 0 && addressShift % after.SectionAlignment == 0, "the sections moved by no whole alignment");
  for (std::size_t k = 0; k < after.Sections.size(); ++k) {
    const Sec &s = before.Sections[k], &t = after.Sections[k];
    Require(s.Name == t.Name && s.Flags == t.Flags, "section " + s.Name + " changed its name or flags");
    Require(t.Address % after.SectionAlignment == 0, "section " + t.Name + " is not aligned in memory");
    Require(t.RawSize == 0 || uint64_t(t.RawOffset) + t.RawSize <= out.size(), "section " + t.Name + " lies past the file");
    if (k > 0) {
      const Sec& p = after.Sections[k - 1];
      Require(t.Address >= End(p), "section " + t.Name + " overlaps the one before it in memory");
      Require(t.RawSize == 0 || p.RawSize == 0 || t.RawOffset >= uint64_t(p.RawOffset) + p.RawSize,
              "section " + t.Name + " overlaps the one before it in the file");
    }
    if (k == index) continue;
    Require(s.VirtualSize == t.VirtualSize && s.RawSize == t.RawSize, "section " + s.Name + " changed its sizes");
    Require(t.Address == s.Address + (k > index ? addressShift : 0), "section " + s.Name + " moved wrongly in memory");
    Require(std::equal(program.begin() + s.RawOffset, program.begin() + s.RawOffset + s.RawSize, out.begin() + t.RawOffset),
            "section " + s.Name + " changed its bytes");
  }
  uint64_t imageEnd = 0;
  for (const Sec& t : after.Sections) imageEnd = std::max(imageEnd, End(t));
  Require(after.ImageSize == (imageEnd + after.SectionAlignment - 1) / after.SectionAlignment * after.SectionAlignment,
          "SizeOfImage does not cover the sections");
  Require(after.Checksum == PeChecksum(out), "the checksum is not the file's");
  for (std::size_t k = 0; k < before.Directories.size(); ++k) {
    const auto [address, length] = before.Directories[k];
    if (k == 2 || k == 4 || address == 0) continue;
    const uint32_t moved = k == 5 ? uint32_t(address + addressShift) : address;
    Require(after.Directories[k] == std::make_pair(moved, length), "data directory " + std::to_string(k) + " changed");
    const auto was = Mapped(program, before, address, length), is = Mapped(out, after, moved, length);
    Require(was.has_value() && is.has_value() && *was == *is,
            "the bytes of data directory " + std::to_string(k) + " changed or lie outside every section");
  }
  return 0;
}
