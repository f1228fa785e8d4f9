/*
 * Reads the resources out of a PE program held in memory, and rebuilds such a program around a new
 * set of them. Both directions start from one bounds-checked layout of the headers. Reading walks
 * the directory tree recursively; replacing first refuses what it cannot rewrite, then builds a
 * fresh section, splices it between the old bytes before and after it, and patches the headers,
 * with the checksum last. The layout points into the program's bytes and the tree built for
 * writing points at the caller's resources, so both must stay alive and unchanged meanwhile.
 * Failed checks throw PeError.
 */
#include "tools/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kestrin {

namespace {

constexpr uint32_t kInitializedData = 0x40;  // IMAGE_SCN_CNT_INITIALIZED_DATA
constexpr std::size_t kMostResources = 65536;
// Limits both directions: the data copied while reading, and the whole section built when writing,
// tables and padding included.
constexpr uint64_t kMostResourceBytes = 64u << 20;  // more than any program's resources
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;  // addresses and file offsets are 32-bit
constexpr int kResourceDirectory = 2, kSecurityDirectory = 4, kRelocationDirectory = 5, kDebugDirectory = 6;

// These accessors do no bounds checks: the caller must already know that the bytes from at onwards
// exist.
uint16_t Get16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}
// Sums of addresses and sizes are taken in 64 bits, so that none wraps round past 4 GiB.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
// Clearing the lowest set bit of a power of two leaves nothing: 0x200 & 0x1FF is 0, but 0x300 &
// 0x2FF is 0x200. Zero would pass that test, so it is excluded first.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

struct Section {
  std::string Name;
  std::size_t Header;  // offset of its section table entry
  uint32_t VirtualSize, Address, RawSize, RawOffset, Characteristics;
  // Either size can be the larger: file data is padded to the file alignment, while uninitialized
  // data takes memory but no file bytes.
  uint64_t VirtualEnd() const { return uint64_t(Address) + std::max(VirtualSize, RawSize); }
  uint64_t RawEnd() const { return uint64_t(RawOffset) + RawSize; }
};

// Where the headers' fields lie, checked against the file's size.
struct Layout {
  std::size_t Optional = 0;     // the optional header
  std::size_t Directories = 0;  // the data directory entries
  uint32_t DirectoryCount = 0;
  uint32_t SectionAlignment = 0, FileAlignment = 0;
  uint32_t HeadersSize = 0, EntryPoint = 0;
  std::size_t SymbolTableField = 0;  // PointerToSymbolTable in the file header
  std::size_t SectionTableEnd = 0;
  std::vector<Section> Sections;

  std::size_t ChecksumField() const { return Optional + 64; }
  // An index past the program's own directory count reads as 0, the same as an absent directory,
  // so callers need no separate test for short tables.
  uint32_t DirectoryAddress(int k) const { return k < int(DirectoryCount) ? Entry(k, 0) : 0; }
  uint32_t DirectorySize(int k) const { return k < int(DirectoryCount) ? Entry(k, 4) : 0; }
  uint32_t Entry(int k, int field) const { return Get32(*bytes, Directories + 8 * std::size_t(k) + field); }
  // Borrowed from ReadLayout's argument, so a Layout must not outlive that vector. Entry reads
  // through it on each call rather than from a saved copy.
  const std::vector<uint8_t>* bytes = nullptr;
};

// Proves each header range to lie inside the file before reading it, so the offsets kept in the
// Layout can be used later without new checks.
Layout ReadLayout(const std::vector<uint8_t>& b) {
  Layout layout;
  layout.bytes = &b;
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') throw PeError("not a Windows program (no MZ header)");
  const std::size_t pe = Get32(b, 0x3C);
  // Subtracting from the file size, after comparing the offset with it, avoids a sum that a huge
  // offset could wrap.
  if (pe > b.size() || b.size() - pe < 24 || std::memcmp(&b[pe], "PE\0\0", 4) != 0)
    throw PeError("not a Windows program (no PE header)");
  const uint16_t sectionCount = Get16(b, pe + 6);
  const uint16_t optionalSize = Get16(b, pe + 20);
  layout.SymbolTableField = pe + 12;
  layout.Optional = pe + 24;
  if (b.size() - layout.Optional < optionalSize || optionalSize < 2) throw PeError("the optional header is cut short");
  const uint16_t magic = Get16(b, layout.Optional);
  if (magic != 0x10B && magic != 0x20B) throw PeError("unknown optional header magic " + std::to_string(magic));
  const std::size_t fixed = magic == 0x20B ? 112 : 96;  // the fields before the data directories
  if (optionalSize < fixed) throw PeError("the optional header is cut short");
  // The directory count is the last field before the entries in both formats: offset 92 in a
  // 32-bit optional header, 108 in a 64-bit one.
  layout.DirectoryCount = Get32(b, layout.Optional + fixed - 4);
  layout.Directories = layout.Optional + fixed;
  // An optional header of 224 bytes with 96 fixed ones has room for (224 - 96) / 8 = 16 entries.
  if (layout.DirectoryCount > (optionalSize - fixed) / 8) throw PeError("the data directories run past the optional header");
  // These fields have the same offsets in both formats, so no case on the magic is needed here or
  // where the headers are patched.
  layout.SectionAlignment = Get32(b, layout.Optional + 32);
  layout.FileAlignment = Get32(b, layout.Optional + 36);
  layout.EntryPoint = Get32(b, layout.Optional + 16);
  layout.HeadersSize = Get32(b, layout.Optional + 60);
  // AlignUp divides by these values.
  if (layout.FileAlignment == 0 || layout.SectionAlignment == 0) throw PeError("zero section or file alignment");
  const std::size_t table = layout.Optional + optionalSize;
  if ((b.size() - table) / 40 < sectionCount) throw PeError("the section table runs past the end of the file");
  layout.SectionTableEnd = table + 40 * std::size_t(sectionCount);
  for (std::size_t k = 0; k < sectionCount; ++k) {
    const std::size_t at = table + 40 * k;
    Section s;
    // A name that fills all 8 bytes has no terminating zero, so the length must be capped.
    s.Name.assign(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 8));
    s.Header = at;
    s.VirtualSize = Get32(b, at + 8);
    s.Address = Get32(b, at + 12);
    s.RawSize = Get32(b, at + 16);
    s.RawOffset = Get32(b, at + 20);
    s.Characteristics = Get32(b, at + 36);
    // A section without file data may carry any file offset, so its offset is not judged.
    if (s.RawSize != 0 && (s.RawOffset > b.size() || b.size() - s.RawOffset < s.RawSize))
      throw PeError("section " + s.Name + " runs past the end of the file");
    layout.Sections.push_back(s);
  }
  return layout;
}

// The file offset of size bytes at the address, which one section's file data must hold.
std::size_t FileOffset(const Layout& layout, uint32_t address, uint32_t size) {
  // The first section that holds the whole range wins. The comparisons subtract, so address + size
  // is never formed and cannot wrap; an empty resource exactly at the end of a section's data is
  // accepted.
  for (const Section& s : layout.Sections)
    if (address >= s.Address && address - s.Address <= s.RawSize && size <= s.RawSize - (address - s.Address))
      return s.RawOffset + (address - s.Address);
  throw PeError("resource data at address " + std::to_string(address) + " lies in no section's file data");
}

// ---- Reading -------------------------------------------------------------------------------------

class DirectoryReader {
 public:
  // Finds where the tree starts in the file. The directory's declared size only has to be nonzero;
  // the limit used from here on is what remains of the section's file data.
  DirectoryReader(const std::vector<uint8_t>& b, const Layout& layout) : b_(b), layout_(layout) {
    const uint32_t address = layout.DirectoryAddress(kResourceDirectory);
    if (address == 0 || layout.DirectorySize(kResourceDirectory) == 0) throw PeError("the program has no resources");
    for (const Section& s : layout.Sections)
      if (address >= s.Address && address - s.Address < s.RawSize) {
        start_ = s.RawOffset + (address - s.Address);
        size_ = s.RawSize - (address - s.Address);
      }
    if (size_ == 0) throw PeError("the resource directory lies in no section's file data");
  }

  // One Resource is reused for the whole walk: the upper levels fill in its type and name, which
  // then hold for the entries below them, and each leaf stores a copy.
  void Read(std::vector<Resource>& out) {
    Resource resource;
    ReadTable(0, 0, resource, out);
  }

 private:
  // Offsets count from the start of the directory. Those taken from the file arrive with the top
  // bit clear, so the small additions the callers make cannot wrap 32 bits.
  uint32_t At32(uint32_t offset) const {
    if (offset > size_ || size_ - offset < 4) throw PeError("the resource directory points past its section");
    return Get32(b_, start_ + offset);
  }

  // The top bit of an entry's first field tells the two kinds apart: 0x00000018 is the number 24,
  // while 0x80000120 points to a name at offset 0x120.
  ResourceId Id(uint32_t field) const {
    if (!(field & 0x80000000u)) {
      if (field > 0xFFFF) throw PeError("a resource number past 65535");
      return ResourceId::Numbered(uint16_t(field));
    }
    const uint32_t offset = field & 0x7FFFFFFFu;
    // The length is only 16 bits, but a name of at least one character takes 4 bytes anyway.
    // Having read them, the subtraction of offset and 2 from size_ below cannot go under zero.
    const uint32_t length = At32(offset) & 0xFFFF;
    if (length == 0 || (size_ - offset - 2) / 2 < length) throw PeError("a resource name runs past its section");
    ResourceId id;
    for (uint32_t k = 0; k < length; ++k) id.Name += char16_t(Get16(b_, start_ + offset + 2 + 2 * k));
    return id;
  }

  // Goes no deeper than level 2, since a subtable found there is refused; a table that points back
  // to itself therefore cannot recurse forever.
  void ReadTable(uint32_t offset, int level, Resource& resource, std::vector<Resource>& out) {
    // This read also proves that the 16-byte table header fits, which keeps the subtraction in the
    // next check from wrapping.
    const uint32_t counts = At32(offset + 12);
    // The low half counts the named entries, the high half the numbered ones. They are read alike,
    // whatever their order.
    const uint32_t entries = (counts & 0xFFFF) + (counts >> 16);
    if ((size_ - offset - 16) / 8 < entries) throw PeError("a resource directory table runs past its section");
    for (uint32_t k = 0; k < entries; ++k) {
      const uint32_t entry = offset + 16 + 8 * k;
      const uint32_t target = At32(entry + 4);
      const bool table = target & 0x80000000u;
      // Three levels: type, name, language; only the third points at data.
      if (table != (level < 2)) throw PeError("the resource directory is not three levels of type, name and language");
      if (level == 0) resource.Type = Id(At32(entry));
      if (level == 1) resource.Name = Id(At32(entry));
      if (table) {
        ReadTable(target & 0x7FFFFFFFu, level + 1, resource, out);
        continue;
      }
      const uint32_t language = At32(entry);
      if (language > 0xFFFF) throw PeError("a resource language is no number");
      resource.Language = uint16_t(language);
      const uint32_t address = At32(target), length = At32(target + 4);
      resource.CodePage = At32(target + 8);
      // The data entry holds an address in the image, unlike the tree's own offsets, so the data
      // may even lie in another section.
      const std::size_t data = FileOffset(layout_, address, length);
      // Tested before the copy, so a huge length never leads to an allocation. The sum is in 64
      // bits.
      if (bytes_ + length > kMostResourceBytes) throw PeError("the resources hold more than 64 MiB");
      resource.Data.assign(b_.begin() + data, b_.begin() + data + length);
      // Entries may share tables; a directory that names more resources than any program holds is
      // refused before it fills the memory.
      if (out.size() == kMostResources) throw PeError("more than 65,536 resources");
      bytes_ += length;
      out.push_back(resource);
    }
  }

  // References to the constructor's arguments, which must outlive the reader.
  const std::vector<uint8_t>& b_;
  const Layout& layout_;
  std::size_t start_ = 0;
  uint32_t size_ = 0;
  uint64_t bytes_ = 0;  // the resources' data read so far
};

// ---- Writing -------------------------------------------------------------------------------------

using LanguageMap = std::map<uint16_t, const Resource*>;
using NameMap = std::map<ResourceId, LanguageMap>;
using TypeMap = std::map<ResourceId, NameMap>;

// The resource section's bytes for a section at the given address.
std::vector<uint8_t> ResourceSection(const std::vector<Resource>& resources, uint32_t address) {
  // The maps put the entries in the order the format wants, whatever the order of the input, and
  // reveal duplicates. They hold pointers to the caller's resources, so the data is copied only
  // once, into the section.
  TypeMap tree;
  for (const Resource& r : resources)
    if (!tree[r.Type][r.Name].emplace(r.Language, &r).second)
      throw PeError("two resources of type " + r.Type.Text() + " named " + r.Name.Text() + " in language " +
                    std::to_string(r.Language));
  // Sizes first: the tables (root, types, names), the data entries, the names, the data.
  if (resources.size() > kMostResources) throw PeError("more than 65,536 resources");
  // A name's length is stored in 16 bits.
  for (const Resource& r : resources)
    if (r.Type.Name.size() > 0xFFFF || r.Name.Name.size() > 0xFFFF) throw PeError("a resource name past 65,535 characters");
  auto tableSize = [](std::size_t entries) { return uint32_t(16 + 8 * entries); };
  // One resource of 100 bytes with numbered type and name needs three tables of 24 bytes, 72 in
  // all, then a 16-byte data entry. The data starts at 88 and the section ends at AlignUp(188, 8)
  // = 192.
  uint64_t tables = tableSize(tree.size()), dataEntries = 0, names = 0;
  auto nameSize = [](const ResourceId& id) { return id.IsName() ? uint32_t(2 + 2 * id.Name.size()) : 0u; };
  for (const auto& [type, nameMap] : tree) {
    tables += tableSize(nameMap.size());
    names += nameSize(type);
    for (const auto& [name, languages] : nameMap) {
      tables += tableSize(languages.size());
      names += nameSize(name);
      dataEntries += 16 * uint32_t(languages.size());
    }
  }
  uint64_t total = AlignUp(tables + dataEntries + names, 8);
  // The cap only keeps the conversion to 32 bits in range; a total that reaches it is refused
  // below before dataStart is used.
  const uint32_t dataStart = uint32_t(std::min<uint64_t>(total, kAddressSpace - 1));
  // Must advance exactly as nextData does when the data is written, or the last resources would
  // not fit the buffer.
  for (const Resource& r : resources) total = AlignUp(total + r.Data.size(), 8);
  if (total + address >= kAddressSpace || total > kMostResourceBytes)
    throw PeError("the resources take " + std::to_string(total) + " bytes, more than a resource section holds");
  // The zeros are part of the result: table header fields that are not written below, and the
  // padding, stay 0.
  std::vector<uint8_t> out(std::size_t(total), 0);

  // One write position for each area, in file order: tables, data entries, names, data. No area is
  // checked while being filled, so the sizes counted above must match what is written.
  uint32_t nextTable = 0, nextEntry = uint32_t(tables), nextName = uint32_t(tables + dataEntries), nextData = dataStart;
  // Returns the value for the entry's first field, writing the name if there is one: a 16-bit
  // length, then its UTF-16 units without a terminator. A name used under two types is written
  // twice, as the count above assumed.
  auto writeName = [&](const ResourceId& id) -> uint32_t {
    if (!id.IsName()) return id.Number;
    const uint32_t at = nextName;
    Put16(out, at, uint32_t(id.Name.size()));
    for (std::size_t k = 0; k < id.Name.size(); ++k) Put16(out, at + 2 + 2 * k, id.Name[k]);
    nextName += nameSize(id);
    return 0x80000000u | at;
  };
  // A table's header and room for its entries; named entries come first, as the map orders them.
  auto startTable = [&](std::size_t named, std::size_t numbered) {
    const uint32_t at = nextTable;
    Put16(out, at + 12, uint32_t(named));
    Put16(out, at + 14, uint32_t(numbered));
    nextTable += tableSize(named + numbered);
    return at;
  };
  // Gives the named and the numbered entries of a map, the two counts a table header holds.
  auto counts = [](const auto& map) {
    std::size_t named = 0;
    for (const auto& item : map) named += item.first.IsName();
    return std::make_pair(named, map.size() - named);
  };
  // Tables breadth first: the root, then every type's, then every name's.
  const auto [typesNamed, typesNumbered] = counts(tree);
  // Lands at offset 0, where the directory must begin and where DirectoryReader starts.
  const uint32_t root = startTable(typesNamed, typesNumbered);
  // Names wait for a second pass, so that the type tables are all placed before the first name's
  // table.
  std::vector<std::pair<uint32_t, const NameMap*>> typeTables;
  uint32_t slot = root + 16;
  for (const auto& [type, nameMap] : tree) {
    const auto [named, numbered] = counts(nameMap);
    const uint32_t table = startTable(named, numbered);
    Put32(out, slot, writeName(type));
    Put32(out, slot + 4, 0x80000000u | table);
    slot += 8;
    typeTables.emplace_back(table, &nameMap);
  }
  for (const auto& [typeTable, nameMap] : typeTables) {
    slot = typeTable + 16;
    for (const auto& [name, languages] : *nameMap) {
      // Languages are plain numbers, so no entry is named.
      const uint32_t table = startTable(0, languages.size());
      Put32(out, slot, writeName(name));
      Put32(out, slot + 4, 0x80000000u | table);
      slot += 8;
      // A position of its own, because slot must stay in the type's table for the next name.
      uint32_t languageSlot = table + 16;
      for (const auto& [language, resource] : languages) {
        Put32(out, languageSlot, language);
        Put32(out, languageSlot + 4, nextEntry);
        languageSlot += 8;
        // The one place that needs the section's address: the other positions are relative to the
        // section's start. The result is valid only if the section is loaded at exactly that
        // address.
        Put32(out, nextEntry, address + nextData);
        Put32(out, nextEntry + 4, uint32_t(resource->Data.size()));
        Put32(out, nextEntry + 8, resource->CodePage);
        nextEntry += 16;
        std::copy(resource->Data.begin(), resource->Data.end(), out.begin() + nextData);
        nextData = uint32_t(AlignUp(nextData + resource->Data.size(), 8));
      }
    }
  }
  return out;
}

// Refuses a program whose resource section cannot be rewritten without breaking it: alignments
// the loader does not take or that the new sizes cannot keep, sections out of order or overlapping
// the headers, anything but the resources in the resource section's room, a data directory
// outside every section (the resources could grow over it) or over the headers the rewrite
// changes, and debug data found by a file offset that would move.
void CheckRewritable(const std::vector<uint8_t>& program, const Layout& layout, std::size_t index) {
  const auto& sections = layout.Sections;
  const Section& rsrc = sections[index];
  if (!IsPowerOfTwo(layout.FileAlignment) || !IsPowerOfTwo(layout.SectionAlignment))
    throw PeError("the section or file alignment is not a power of two");
  if (layout.SectionAlignment < layout.FileAlignment)
    throw PeError("the section alignment (" + std::to_string(layout.SectionAlignment) + ") is below the file alignment (" +
                  std::to_string(layout.FileAlignment) + ")");
  // The sections behind move in the file by the difference between the new and old sizes. Both
  // must be multiples of the alignment for those sections to stay aligned.
  if (rsrc.RawSize % layout.FileAlignment != 0) throw PeError("the resource section's file size is not aligned");
  if (rsrc.RawOffset == 0 || rsrc.RawSize == 0) throw PeError("the resource section has no file data");
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const Section& s = sections[k];
    if (s.Address % layout.SectionAlignment != 0 || s.VirtualEnd() > kAddressSpace)
      throw PeError("section " + s.Name + " is not aligned in memory or ends past 4 GiB");
    if (s.Address < layout.HeadersSize || (s.RawSize != 0 && s.RawOffset < layout.SectionTableEnd))
      throw PeError("section " + s.Name + " overlaps the headers");
    if (k > 0 && (s.Address < sections[k - 1].VirtualEnd() ||
                  (s.RawSize != 0 && sections[k - 1].RawSize != 0 && s.RawOffset < sections[k - 1].RawEnd())))
      throw PeError("the sections are not in address and file order");
  }
  // The resource section's room reaches up to the next section, or the end of the image.
  const uint64_t roomEnd = index + 1 < sections.size() ? sections[index + 1].Address : kAddressSpace;
  // The gap behind the section's present end counts too, since growing resources may fill it.
  auto inResourceRoom = [&](uint64_t at) { return at >= rsrc.Address && at < roomEnd; };
  if (inResourceRoom(layout.EntryPoint)) throw PeError("the entry point lies in the resource section");
  std::vector<std::pair<uint64_t, uint64_t>> debugData;  // the debug directory's file offset and size
  // The loader reads the first 16 entries, and takes one at address 0 as absent.
  for (int k = 0; k < int(std::min<uint32_t>(layout.DirectoryCount, 16)); ++k) {
    // Widened to 64 bits so that at + size below cannot wrap.
    const uint64_t at = layout.DirectoryAddress(k), size = layout.DirectorySize(k);
    if (k == kSecurityDirectory || at == 0) continue;  // the certificates lie by file offset, checked apart
    if (k != kResourceDirectory && inResourceRoom(at))
      throw PeError("data directory " + std::to_string(k) + " lies in the resource section");
    // Data between the section table and the end of the headers is allowed, as the rewrite leaves
    // it alone.
    const bool inHeaders = at >= layout.SectionTableEnd && at + size <= layout.HeadersSize;
    // One section must hold the whole range, measured by its size in memory, so a directory
    // without file data passes as well.
    const auto holder = std::find_if(sections.begin(), sections.end(), [&](const Section& s) {
      return at >= s.Address && at + size <= s.VirtualEnd();
    });
    if (!inHeaders && holder == sections.end())
      throw PeError("data directory " + std::to_string(k) + " lies outside every section");
    // Only a directory with file bytes behind it can have its entries inspected; its address is
    // turned into a file offset here.
    if (k == kDebugDirectory && holder != sections.end() && holder->RawSize != 0 && at - holder->Address + size <= holder->RawSize)
      debugData.emplace_back(holder->RawOffset + (at - holder->Address), size);
  }
  // Each debug entry (28 bytes) gives its data's file offset, which nothing would move with it.
  for (const auto& [offset, size] : debugData)
    for (uint64_t entry = offset; entry + 28 <= offset + size; entry += 28)
      if (const uint32_t data = Get32(program, std::size_t(entry) + 24); data != 0 && data >= rsrc.RawOffset)
        throw PeError("the debug directory names data behind the resources in the file, which would move");
}

}  // namespace

// Names come before numbers, names by UTF-16 code unit and numbers by value: "A", "B", #1, #24.
// ResourceSection relies on this for the order of its tables, and takes two ids as equal when
// neither is less.
bool ResourceId::operator<(const ResourceId& other) const {
  if (IsName() != other.IsName()) return IsName();
  return IsName() ? Name < other.Name : Number < other.Number;
}

// Characters outside ASCII become "?", so different names can give the same text; it cannot stand
// in for the id as a key.
std::string ResourceId::Text() const {
  std::string text(IsName() ? "" : "#");  // (gcc 12 warns, wrongly, of "#" + std::to_string)
  if (!IsName()) return text.append(std::to_string(Number));
  for (char16_t c : Name) text += c < 0x80 ? char(c) : '?';
  return text;
}

// The result holds copies and does not depend on the program's bytes. Entries keep the directory's
// order, and duplicates are passed on although ReplaceResources refuses them.
std::vector<Resource> ReadResources(const std::vector<uint8_t>& program) {
  const Layout layout = ReadLayout(program);
  std::vector<Resource> resources;
  DirectoryReader(program, layout).Read(resources);
  return resources;
}

// The list is the complete new set: a resource left out of it is gone from the result. The input
// program is not changed, and nothing is returned unless every check passes.
std::vector<uint8_t> ReplaceResources(const std::vector<uint8_t>& program, const std::vector<Resource>& resources) {
  const Layout layout = ReadLayout(program);
  const uint32_t address = layout.DirectoryAddress(kResourceDirectory);
  if (address == 0) throw PeError("the program has no resource section");
  const auto& sections = layout.Sections;
  // The whole section is replaced, so the directory must begin exactly at a section's address;
  // otherwise whatever precedes it there would be lost.
  auto found = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.Address == address; });
  if (found == sections.end()) throw PeError("the resource directory does not start a section of its own");
  const std::size_t index = std::size_t(found - sections.begin());
  const Section& rsrc = *found;
  if (layout.DirectoryAddress(kSecurityDirectory) != 0)
    throw PeError("the program is signed: its signature would no longer match (name the unsigned program; "
                  "kestrin-pack signs the setup file it writes)");
  // The file header finds that table by a file offset, which is not adjusted below.
  if (Get32(program, layout.SymbolTableField) != 0) throw PeError("the program carries a COFF symbol table");
  CheckRewritable(program, layout, index);

  std::vector<uint8_t> section = ResourceSection(resources, rsrc.Address);
  const uint64_t newSize = section.size();
  const uint64_t newRaw = AlignUp(newSize, layout.FileAlignment);
  section.resize(newRaw, 0);
  // Negative when the resources shrink: 5,000 new bytes at a file alignment of 512 take 5,120,
  // which against an old size of 8,192 gives -3,072. Added to an unsigned 64-bit file size, it
  // still yields the right sum.
  const int64_t fileShift = int64_t(newRaw) - int64_t(rsrc.RawSize);
  uint64_t addressShift = 0;
  if (index + 1 < sections.size()) {
    // With the resources at 0x5000, the next section at 0x7000 and an alignment of 0x1000, 0x2800
    // bytes end at 0x8000 and push it by 0x1000. 0x1800 bytes end at 0x7000 and move nothing;
    // addresses never shift down.
    const uint64_t end = AlignUp(rsrc.Address + newSize, layout.SectionAlignment);
    if (end > sections[index + 1].Address) addressShift = end - sections[index + 1].Address;
  }
  if (addressShift != 0)
    for (std::size_t k = index + 1; k < sections.size(); ++k) {
      const Section& s = sections[k];
      const uint32_t relocation = layout.DirectoryAddress(kRelocationDirectory);
      // The loader finds the base relocations through their data directory, which is updated
      // below, so a section that begins with them can take a new address.
      const bool onlyRelocations = relocation == s.Address && layout.DirectorySize(kRelocationDirectory) <= s.VirtualSize;
      for (int d = 0; d < int(layout.DirectoryCount); ++d) {
        const uint32_t at = layout.DirectoryAddress(d);
        if (d != kRelocationDirectory && d != kSecurityDirectory && at >= s.Address && at < s.VirtualEnd())
          throw PeError("section " + s.Name + " follows the resources and would have to move, but data directory " +
                        std::to_string(d) + " lies in it");
      }
      if (layout.EntryPoint >= s.Address && layout.EntryPoint < s.VirtualEnd())
        throw PeError("section " + s.Name + " follows the resources and would have to move, but the entry point lies in it");
      if (!onlyRelocations)
        throw PeError("section " + s.Name + " follows the resources and would have to move, but the program may "
                      "refer to its addresses (only the base relocations can move)");
    }

  // Every address, size and file offset the new headers hold must fit their 32 bits.
  uint64_t imageEnd = rsrc.Address + newSize, fileEnd = uint64_t(program.size()) + fileShift;
  // The shift is 0 when the resources still fit before the next section, which leaves the later
  // ends as they were.
  for (std::size_t k = index + 1; k < sections.size(); ++k)
    imageEnd = std::max(imageEnd, sections[k].VirtualEnd() + addressShift);
  if (AlignUp(imageEnd, layout.SectionAlignment) >= kAddressSpace || fileEnd >= kAddressSpace)
    throw PeError("with the new resources the program would pass 4 GiB");

  // The file: everything before the resource section, the new section, everything after it.
  const std::size_t tail = std::size_t(rsrc.RawEnd());
  std::vector<uint8_t> out(program.begin(), program.begin() + rsrc.RawOffset);
  out.insert(out.end(), section.begin(), section.end());
  // The tail holds the later sections and also any bytes appended behind the last one.
  out.insert(out.end(), program.begin() + tail, program.end());

  // Offsets into the headers are still valid in out, because CheckRewritable made sure that the
  // resource data starts behind the section table. The memory size is the unpadded one, the file
  // size the padded one.
  Put32(out, rsrc.Header + 8, uint32_t(newSize));
  Put32(out, rsrc.Header + 16, uint32_t(newRaw));
  for (std::size_t k = index + 1; k < sections.size(); ++k) {
    const Section& s = sections[k];
    Put32(out, s.Header + 12, uint32_t(s.Address + addressShift));
    // The file offset moves whenever the padded size changed, even if the addresses stay; a
    // section without file data keeps its offset.
    if (s.RawSize != 0) Put32(out, s.Header + 20, uint32_t(int64_t(s.RawOffset) + fileShift));
  }
  // Only the size changes, since the resource section itself never moves.
  Put32(out, layout.Directories + 8 * kResourceDirectory + 4, uint32_t(newSize));
  if (addressShift != 0 && layout.DirectoryAddress(kRelocationDirectory) != 0)
    Put32(out, layout.Directories + 8 * kRelocationDirectory,
          uint32_t(layout.DirectoryAddress(kRelocationDirectory) + addressShift));

  uint64_t initialized = 0;
  // Reads the sizes back from the new headers, so this must follow the patch of the resource
  // section's file size.
  for (std::size_t k = 0; k < sections.size(); ++k)
    if (sections[k].Characteristics & kInitializedData) initialized += Get32(out, sections[k].Header + 16);
  Put32(out, layout.Optional + 56, uint32_t(AlignUp(imageEnd, layout.SectionAlignment)));  // SizeOfImage
  Put32(out, layout.Optional + 8, uint32_t(std::min<uint64_t>(initialized, 0xFFFFFFFF)));  // SizeOfInitializedData
  // Must stay the last change, because the sum covers every other byte of the file.
  Put32(out, layout.ChecksumField(), PeChecksum(out));
  return out;
}

// Parses the headers again to find the checksum field, so it throws PeError for anything that is
// not a PE program.
uint32_t PeChecksum(const std::vector<uint8_t>& file) {
  const std::size_t field = ReadLayout(file).ChecksumField();
  // The field counts as zero, so the result does not depend on the checksum already stored. For a
  // position before the field the unsigned subtraction wraps to a huge number, so only its four
  // bytes match. The byte after an odd-sized file reads as 0.
  auto byte = [&](std::size_t at) -> uint32_t { return at - field < 4 || at >= file.size() ? 0 : file[at]; };
  // The file as little-endian 16-bit words, summed with the carries folded back in, plus its length.
  uint64_t sum = 0;
  // Folding at each word keeps the sum within 16 bits: 0xFFFF + 0x0003 = 0x10002 becomes 0x0002 +
  // 1 = 0x0003. Even the largest case, 0x1FFFE, folds to 0xFFFF in one step.
  for (std::size_t at = 0; at < file.size(); at += 2) {
    sum += byte(at) | byte(at + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return uint32_t(sum + file.size());
}

}  // namespace kestrin
