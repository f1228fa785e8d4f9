// The resources of a Windows program file (PE32 or PE32+): read them, and write the file again
// with other resources in its resource section.
//
// ReplaceResources lays out a new resource section in the place of the old one (directory
// tables, data entries, names, then each resource's data 8-byte aligned) and fixes what depends
// on its size:
//  - the section's virtual and raw size, the resource data directory entry;
//  - the sections that follow it: their file offsets move by the change of its raw size; when the
//    new section outgrows the virtual room before the next section, the following sections move
//    in memory too, which only the base relocation section (.reloc) may do, since nothing in the
//    program refers to its addresses but its data directory entry;
//  - SizeOfImage, SizeOfInitializedData (the raw sizes of the initialised-data sections), and the
//    header's checksum, computed over the new file as Windows computes it.
// Anything else after the resource section is refused rather than broken: a program whose
// resource directory does not start a section of its own, a section that would have to move
// while something refers to its addresses, a COFF symbol table or certificate table behind it
// (a signed program: signing comes after the rewrite), sections out of address or file order.
// So is a layout the rewrite would leave broken: a data directory outside every section (the
// resources could grow over it) or over the headers it changes, anything but the resources in the
// resource section's room up to the next section (the entry point too), a section that ends past
// 4 GiB or is off its alignment, a section alignment below the file alignment or one that is no
// power of two, and debug data found by a file offset behind the resources, which would move.
// Every sum of addresses and sizes is taken in 64 bits.
// The checksum covers the bytes given: a setup file's program part, which is what the setup
// program copies to kestrun.exe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// The program file cannot be read or rewritten; the message says why.
class PeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A resource's type or name: a number, or a name (UTF-16 code units as stored, upper case as
// resource compilers store them).
struct ResourceId {
  uint16_t Number = 0;
  std::u16string Name;  // a name when not empty

  static ResourceId Numbered(uint16_t number) { return {number, {}}; }
  static ResourceId Named(std::string_view ascii) { return {0, std::u16string(ascii.begin(), ascii.end())}; }
  bool IsName() const { return !Name.empty(); }
  bool operator==(const ResourceId& other) const { return Number == other.Number && Name == other.Name; }
  // Resource directories list names before numbers, names in code unit order, numbers ascending.
  bool operator<(const ResourceId& other) const;
  std::string Text() const;  // "#3" or the name, for messages
};

struct Resource {
  ResourceId Type;
  ResourceId Name;
  uint16_t Language = 0;
  uint32_t CodePage = 0;
  std::vector<uint8_t> Data;
};

// The standard resource types this tool writes.
inline constexpr uint16_t kBitmapResource = 2;
inline constexpr uint16_t kIconResource = 3;
inline constexpr uint16_t kRawDataResource = 10;
inline constexpr uint16_t kGroupIconResource = 14;
inline constexpr uint16_t kVersionResource = 16;
inline constexpr uint16_t kManifestResource = 24;

// Every resource of the program, in directory order. Throws PeError when the file is no program
// or has no resource section, or its resource directory is not three levels of type, name and
// language.
std::vector<Resource> ReadResources(const std::vector<uint8_t>& program);

// The program with exactly these resources. Throws PeError as described above.
std::vector<uint8_t> ReplaceResources(const std::vector<uint8_t>& program, const std::vector<Resource>& resources);

// The PE checksum of the file, the 4 bytes of the checksum field taken as zero.
uint32_t PeChecksum(const std::vector<uint8_t>& file);

}  // namespace kestrin
