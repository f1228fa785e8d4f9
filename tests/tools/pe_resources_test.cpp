// The resource section writer on small program images laid out byte by byte (tiny_program.h):
// what it reads of a hand-made directory, what it writes read back, the sections behind it moved
// as the loader needs them, and the layouts it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/tiny_program.h"
#include "tools/pe_resources.h"

namespace kestrin::test {
namespace {

uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The fields a test looks at, read straight from the bytes.
struct Headers {
  explicit Headers(const std::vector<uint8_t>& b) : bytes(b) {
    const std::size_t pe = U32(b, 0x3C);
    optional = pe + 24;
    const bool plus = b[optional] == 0x0B && b[optional + 1] == 0x02;
    directories = optional + (plus ? 112 : 96);
    sections = optional + (b[pe + 20] | b[pe + 21] << 8);
    count = b[pe + 6];
  }
  uint32_t Directory(int k, int field = 0) const { return U32(bytes, directories + 8 * k + field); }
  std::size_t Section(const std::string& name) const {
    for (int k = 0; k < count; ++k)
      if (std::string(reinterpret_cast<const char*>(&bytes[sections + 40 * k])).substr(0, 8) == name)
        return sections + 40 * k;
    return 0;
  }
  uint32_t VirtualSize(const std::string& name) const { return U32(bytes, Section(name) + 8); }
  uint32_t Address(const std::string& name) const { return U32(bytes, Section(name) + 12); }
  uint32_t RawSize(const std::string& name) const { return U32(bytes, Section(name) + 16); }
  uint32_t RawOffset(const std::string& name) const { return U32(bytes, Section(name) + 20); }
  std::vector<uint8_t> Raw(const std::string& name, uint32_t size) const {
    return {bytes.begin() + RawOffset(name), bytes.begin() + RawOffset(name) + size};
  }
  const std::vector<uint8_t>& bytes;
  std::size_t optional, directories, sections;
  int count;
};

Resource Make(ResourceId type, ResourceId name, uint16_t language, std::size_t size, uint8_t fill) {
  return {std::move(type), std::move(name), language, 0, std::vector<uint8_t>(size, fill)};
}

bool SameResources(std::vector<Resource> a, std::vector<Resource> b) {
  auto key = [](const Resource& r) { return std::tie(r.Type, r.Name, r.Language); };
  auto order = [&](const Resource& x, const Resource& y) { return key(x) < key(y); };
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!(a[k].Type == b[k].Type) || !(a[k].Name == b[k].Name) || a[k].Language != b[k].Language ||
        a[k].Data != b[k].Data || a[k].CodePage != b[k].CodePage)
      return false;
  return true;
}

TEST(PeResources, ReadsAHandMadeDirectory) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const std::vector<Resource> read = ReadResources(TinyProgram({.Plus = plus}));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].Type == ResourceId::Numbered(kBitmapResource));
    EXPECT_TRUE(read[0].Name == ResourceId::Named("SIDEPICTURE"));
    EXPECT_EQ(read[0].Language, 1033);
    EXPECT_EQ(std::string(read[0].Data.begin(), read[0].Data.end()), kTinyPicture);
    EXPECT_TRUE(read[1].Type == ResourceId::Numbered(kManifestResource));
    EXPECT_TRUE(read[1].Name == ResourceId::Numbered(1));
    EXPECT_EQ(std::string(read[1].Data.begin(), read[1].Data.end()), kTinyManifest);
  }
}

// Resources smaller than the room before the next section, and large enough that .reloc moves;
// both header kinds; named and numbered types and names in every order.
TEST(PeResources, WrittenResourcesReadBackAndTheSectionsBehindFollow) {
  const struct {
    const char* Case;
    bool Plus;
    std::size_t Size;
  } cases[] = {{"fits in its page", false, 300}, {"moves .reloc", false, 20000}, {"PE32+, moves .reloc", true, 70000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::vector<uint8_t> program = TinyProgram({.Plus = c.Plus});
    const std::vector<Resource> resources = {
        Make(ResourceId::Numbered(kVersionResource), ResourceId::Numbered(1), 1033, 92, 1),
        Make(ResourceId::Numbered(kBitmapResource), ResourceId::Named("SIDEPICTURE"), 1033, c.Size, 2),
        Make(ResourceId::Named("ZDATA"), ResourceId::Named("B"), 0, 5, 3),
        Make(ResourceId::Named("ADATA"), ResourceId::Numbered(7), 1031, 9, 4),
        Make(ResourceId::Numbered(kIconResource), ResourceId::Numbered(2), 1033, 40, 5),
        Make(ResourceId::Numbered(kIconResource), ResourceId::Numbered(1), 1033, 41, 6),
        Make(ResourceId::Numbered(kIconResource), ResourceId::Numbered(1), 1031, 42, 7),
    };
    const std::vector<uint8_t> out = ReplaceResources(program, resources);
    EXPECT_TRUE(SameResources(ReadResources(out), resources));

    const Headers before(program), after(out);
    const uint32_t page = 0x1000;
    // .text stays where it was, in memory and in the file.
    EXPECT_EQ(after.Raw(".text", 0x200), before.Raw(".text", 0x200));
    EXPECT_EQ(after.Address(".text"), before.Address(".text"));
    // .rsrc holds the directory, its sizes are its own.
    EXPECT_EQ(after.Directory(2), after.Address(".rsrc"));
    EXPECT_EQ(after.Directory(2, 4), after.VirtualSize(".rsrc"));
    EXPECT_EQ(after.RawSize(".rsrc") % 0x200, 0u);
    EXPECT_GE(after.RawSize(".rsrc"), after.VirtualSize(".rsrc"));
    // .reloc follows it, its content unchanged, its directory entry with it.
    EXPECT_EQ(after.RawOffset(".reloc"), after.RawOffset(".rsrc") + after.RawSize(".rsrc"));
    EXPECT_GE(after.Address(".reloc"), after.Address(".rsrc") + after.VirtualSize(".rsrc"));
    EXPECT_EQ(after.Address(".reloc") % page, 0u);
    EXPECT_EQ(c.Size < 1000, after.Address(".reloc") == before.Address(".reloc"));
    EXPECT_EQ(after.Directory(5), after.Address(".reloc"));
    EXPECT_EQ(after.Raw(".reloc", 12), before.Raw(".reloc", 12));
    EXPECT_EQ(out.size(), after.RawOffset(".reloc") + after.RawSize(".reloc"));
    // SizeOfImage, SizeOfInitializedData and the checksum.
    EXPECT_EQ(U32(out, after.optional + 56), after.Address(".reloc") + page);
    EXPECT_EQ(U32(out, after.optional + 8), after.RawSize(".rsrc") + after.RawSize(".reloc"));
    EXPECT_EQ(U32(out, after.optional + 64), PeChecksum(out));
    EXPECT_NE(PeChecksum(out), 0u);
  }
}

TEST(PeResources, TheSameResourcesWriteTheSameBytes) {
  const std::vector<uint8_t> program = TinyProgram();
  const std::vector<uint8_t> once = ReplaceResources(program, ReadResources(program));
  EXPECT_EQ(ReplaceResources(once, ReadResources(once)), once);
  EXPECT_TRUE(SameResources(ReadResources(once), ReadResources(program)));
}

TEST(PeResources, LayoutsThatCannotBeRewrittenAreRefused) {
  std::vector<uint8_t> signedProgram = TinyProgram();
  {
    const Headers h(signedProgram);
    signedProgram[h.directories + 8 * 4] = 0x00;
    signedProgram[h.directories + 8 * 4 + 1] = 0x10;  // a certificate table at 0x1000
  }
  std::vector<uint8_t> cut = TinyProgram();
  cut.resize(0x300);
  const std::vector<Resource> large = {Make(ResourceId::Numbered(kBitmapResource), ResourceId::Named("SIDEPICTURE"),
                                            1033, 20000, 1)};
  const struct {
    const char* Case;
    std::vector<uint8_t> Program;
    std::vector<Resource> Resources;
    const char* Said;
  } cases[] = {
      {"no resource section", TinyProgram({.Resources = false}), large, "no resource"},
      {"a section that cannot move", TinyProgram({.After = ".tls"}), large, "section .tls follows the resources"},
      {"signed", signedProgram, large, "signed"},
      {"no program", std::vector<uint8_t>(600, 'M'), large, "not a Windows program"},
      {"cut short", cut, large, "runs past the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    try {
      ReplaceResources(c.Program, c.Resources);
      ADD_FAILURE() << "not refused";
    } catch (const PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
    }
  }
  // A section after the resources that need not move in memory only moves in the file.
  const std::vector<uint8_t> small = ReplaceResources(TinyProgram({.After = ".tls"}), {});
  EXPECT_EQ(Headers(small).Address(".tls"), Headers(TinyProgram({.After = ".tls"})).Address(".tls"));
  EXPECT_TRUE(ReadResources(small).empty());
}

// Layouts the writer would have written broken: a data directory the new resources could grow
// over or outside every section, section ends that pass 4 GiB (in 32-bit sums they wrapped round),
// alignments the loader does not take, a directory over the headers the rewrite changes, and debug
// data found by a file offset that moves.
TEST(PeResources, LayoutsTheWriterWouldBreakAreRefused) {
  auto changed = [](const std::function<void(std::vector<uint8_t>&, const Headers&)>& change, TinyProgramShape shape = {}) {
    std::vector<uint8_t> program = TinyProgram(shape);
    const std::vector<uint8_t> before = program;
    change(program, Headers(before));
    return program;
  };
  auto put32 = [](std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
  };
  const struct {
    const char* Case;
    std::vector<uint8_t> Program;
    const char* Said;
  } cases[] = {
      {"a directory in the resources' room, past their data",
       changed([&](auto& b, const Headers& h) { put32(b, h.directories + 8 * 6, h.Address(".rsrc") + 0x800), put32(b, h.directories + 8 * 6 + 4, 28); }),
       "data directory 6 lies in the resource section"},
      {"a directory outside every section",
       changed([&](auto& b, const Headers& h) { put32(b, h.directories + 8 * 10, 0x9000), put32(b, h.directories + 8 * 10 + 4, 64); }),
       "data directory 10 lies outside every section"},
      {"a directory running past its section's end",
       changed([&](auto& b, const Headers& h) { put32(b, h.directories + 8 * 1, h.Address(".text") + 8), put32(b, h.directories + 8 * 1 + 4, 0x2000); }),
       "data directory 1 lies outside every section"},
      {"a directory over the section table",
       changed([&](auto& b, const Headers& h) { put32(b, h.directories + 8 * 11, uint32_t(h.sections)), put32(b, h.directories + 8 * 11 + 4, 40); }),
       "data directory 11 lies outside every section"},
      {"the last section ending past 4 GiB",
       changed([&](auto& b, const Headers& h) { put32(b, h.Section(".reloc") + 12, 0xFFFFF000u), put32(b, h.Section(".reloc") + 8, 0x2000); }),
       "section .reloc is not aligned in memory or ends past 4 GiB"},
      {"the resource section's end wrapping round in 32 bits",
       changed([&](auto& b, const Headers& h) { put32(b, h.Section(".rsrc") + 8, 0xFFFFF000u); }),
       "section .rsrc is not aligned in memory or ends past 4 GiB"},
      {"section alignment below file alignment",
       changed([&](auto& b, const Headers& h) { put32(b, h.optional + 32, 0x100); }),
       "the section alignment (256) is below the file alignment (512)"},
      {"an alignment that is no power of two",
       changed([&](auto& b, const Headers& h) { put32(b, h.optional + 36, 0x300); }), "not a power of two"},
      {"a section not on its alignment",
       changed([&](auto& b, const Headers& h) { put32(b, h.Section(".reloc") + 12, h.Address(".reloc") + 0x10); }),
       "section .reloc is not aligned in memory"},
      {"debug data behind the resources in the file",
       changed([&](auto& b, const Headers& h) {
         // A debug directory entry at the start of .text naming data at the start of .reloc.
         put32(b, h.directories + 8 * 6, h.Address(".text") + 0x20), put32(b, h.directories + 8 * 6 + 4, 28);
         put32(b, h.RawOffset(".text") + 0x20 + 24, h.RawOffset(".reloc"));
       }),
       "the debug directory names data behind the resources"},
      {"the entry point in the resources",
       changed([&](auto& b, const Headers& h) { put32(b, h.optional + 16, h.Address(".rsrc") + 4); }), "the entry point lies in the resource section"},
  };
  const std::vector<Resource> large = {Make(ResourceId::Numbered(kBitmapResource), ResourceId::Named("SIDEPICTURE"), 1033, 20000, 1)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    try {
      ReplaceResources(c.Program, large);
      ADD_FAILURE() << "not refused";
    } catch (const PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
    }
  }
  // Debug data before the resources, and a directory in the headers after the section table, stay.
  const std::vector<uint8_t> kept = changed([&](auto& b, const Headers& h) {
    put32(b, h.directories + 8 * 6, h.Address(".text") + 0x20), put32(b, h.directories + 8 * 6 + 4, 28);
    put32(b, h.RawOffset(".text") + 0x20 + 24, h.RawOffset(".text") + 0x80);
    put32(b, h.directories + 8 * 11, uint32_t(h.sections + 40 * h.count)), put32(b, h.directories + 8 * 11 + 4, 16);
  });
  const std::vector<uint8_t> out = ReplaceResources(kept, large);
  EXPECT_EQ(Headers(out).Directory(6), Headers(kept).Directory(6));
  EXPECT_EQ(Headers(out).Directory(11), Headers(kept).Directory(11));
}

}  // namespace
}  // namespace kestrin::test
