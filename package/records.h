// The records of the install package appended to setup.exe, exactly as they lie on disk.
//
// A setup file is: the setup program (ArchiveOffset bytes), TArchiveHeader, each file's chain
// of blocks (TBlockHeader + data) in directory order, the directory (FileCount TFileEntry
// records), TDirectoryTail (ending at LicenseOffset), the licence text, and TInstallInfo as the
// last 5236 bytes. Readers find everything from the end of the file. All integers are
// little-endian; every record is a packed struct whose size and field offsets are fixed below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

static_assert(std::endian::native == std::endian::little, "records are read in place: little-endian only");

#pragma pack(push, 1)

// A length byte followed by up to MaxLength single-byte characters in a fixed slot.
template <std::size_t MaxLength>
struct ShortString {
  uint8_t Length;
  char Text[MaxLength];
};
using String255 = ShortString<255>;

struct TInstallInfo {
  ShortString<23> Marker;         // "Install Files Present"
  uint32_t Reserved24;            // 1 in packages
  uint32_t ArchiveOffset;         // position of TArchiveHeader = size of the setup program
  String255 StartMenuFolder;      // "\Group" below the Programs folder
  String255 MainExe;              // relative to the destination folder
  ShortString<64> Version;
  uint8_t Reserved609;            // 1 in packages
  String255 ProgramName;
  uint8_t Reserved866;            // 1 in packages
  String255 DefaultSubdir;        // "\Folder" appended to Program Files
  String255 AppDataFolder;        // folder name below the user's application data
  String255 ExtraFiles[6];        // extra Start menu shortcuts; the list ends at the first empty one
  String255 ExtraNames[6];
  uint8_t ShowLicense;
  uint32_t LicenseOffset;         // position of the licence text; the directory tail ends here
  uint8_t Reserved4456[780];      // zero in packages
};

struct TArchiveHeader {
  char Signature[4];              // "VKF1", never compared
  uint8_t Reserved4;              // 2 in packages
  uint8_t Reserved5;              // 0 in packages
  uint8_t Encrypted;              // 1: every block's data is encrypted
  uint8_t Reserved7;              // 0 in packages
  char Comment[256];              // NUL-terminated free text
  uint8_t Reserved264[8];
  uint32_t Compressed;            // readers test the low byte for 1
  uint8_t Reserved276[4];
  double Reserved280;             // a date in packages
  uint8_t Reserved288[568];
};

struct TBlockHeader {
  uint8_t Tag;                    // 0x43 ('C')
  uint8_t Compressed;             // 1: the data is a compressed bit stream
  uint8_t Reserved2[2];
  uint32_t BitCount;              // 0 ends the file's chain
  uint8_t LastBlock;              // 1: last block of the file
  uint8_t Reserved9[3];
};

struct TFileEntry {
  uint32_t IVLeft;                // chaining start value of this file's blocks
  uint32_t IVRight;
  String255 FileName;
  String255 SubFolder;            // "" or "\sub\dir", relative to the destination folder
  uint64_t OriginalSize;
  String255 AbsoluteFolder;       // used when no destination folder is given
  uint64_t StoredSize;            // data bytes of all blocks; not read
  uint8_t Reserved792;
  uint8_t Attributes;             // 0x20 in packages
  uint8_t Reserved794[6];
  double FileDate;                // OLE date; not applied
  uint64_t DataOffset;            // first block header, relative to ArchiveOffset
  uint8_t Reserved816[40];
};

struct TDirectoryTail {
  char Signature[4];              // "VKF1", never compared
  uint32_t FileCount;             // read as signed; 0 or less: no entries
};

#pragma pack(pop)

#define KESTRIN_CHECK_FIELD(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " must lie at " #offset)

static_assert(sizeof(TInstallInfo) == 5236);
KESTRIN_CHECK_FIELD(TInstallInfo, Marker, 0);
KESTRIN_CHECK_FIELD(TInstallInfo, Reserved24, 24);
KESTRIN_CHECK_FIELD(TInstallInfo, ArchiveOffset, 28);
KESTRIN_CHECK_FIELD(TInstallInfo, StartMenuFolder, 32);
KESTRIN_CHECK_FIELD(TInstallInfo, MainExe, 288);
KESTRIN_CHECK_FIELD(TInstallInfo, Version, 544);
KESTRIN_CHECK_FIELD(TInstallInfo, Reserved609, 609);
KESTRIN_CHECK_FIELD(TInstallInfo, ProgramName, 610);
KESTRIN_CHECK_FIELD(TInstallInfo, Reserved866, 866);
KESTRIN_CHECK_FIELD(TInstallInfo, DefaultSubdir, 867);
KESTRIN_CHECK_FIELD(TInstallInfo, AppDataFolder, 1123);
KESTRIN_CHECK_FIELD(TInstallInfo, ExtraFiles, 1379);
KESTRIN_CHECK_FIELD(TInstallInfo, ExtraNames, 2915);
KESTRIN_CHECK_FIELD(TInstallInfo, ShowLicense, 4451);
KESTRIN_CHECK_FIELD(TInstallInfo, LicenseOffset, 4452);
KESTRIN_CHECK_FIELD(TInstallInfo, Reserved4456, 4456);

static_assert(sizeof(TArchiveHeader) == 856);
KESTRIN_CHECK_FIELD(TArchiveHeader, Signature, 0);
KESTRIN_CHECK_FIELD(TArchiveHeader, Reserved4, 4);
KESTRIN_CHECK_FIELD(TArchiveHeader, Reserved5, 5);
KESTRIN_CHECK_FIELD(TArchiveHeader, Encrypted, 6);
KESTRIN_CHECK_FIELD(TArchiveHeader, Reserved7, 7);
KESTRIN_CHECK_FIELD(TArchiveHeader, Comment, 8);
KESTRIN_CHECK_FIELD(TArchiveHeader, Reserved264, 264);
KESTRIN_CHECK_FIELD(TArchiveHeader, Compressed, 272);
KESTRIN_CHECK_FIELD(TArchiveHeader, Reserved276, 276);
KESTRIN_CHECK_FIELD(TArchiveHeader, Reserved280, 280);
KESTRIN_CHECK_FIELD(TArchiveHeader, Reserved288, 288);

static_assert(sizeof(TBlockHeader) == 12);
KESTRIN_CHECK_FIELD(TBlockHeader, Tag, 0);
KESTRIN_CHECK_FIELD(TBlockHeader, Compressed, 1);
KESTRIN_CHECK_FIELD(TBlockHeader, Reserved2, 2);
KESTRIN_CHECK_FIELD(TBlockHeader, BitCount, 4);
KESTRIN_CHECK_FIELD(TBlockHeader, LastBlock, 8);
KESTRIN_CHECK_FIELD(TBlockHeader, Reserved9, 9);

static_assert(sizeof(TFileEntry) == 856);
KESTRIN_CHECK_FIELD(TFileEntry, IVLeft, 0);
KESTRIN_CHECK_FIELD(TFileEntry, IVRight, 4);
KESTRIN_CHECK_FIELD(TFileEntry, FileName, 8);
KESTRIN_CHECK_FIELD(TFileEntry, SubFolder, 264);
KESTRIN_CHECK_FIELD(TFileEntry, OriginalSize, 520);
KESTRIN_CHECK_FIELD(TFileEntry, AbsoluteFolder, 528);
KESTRIN_CHECK_FIELD(TFileEntry, StoredSize, 784);
KESTRIN_CHECK_FIELD(TFileEntry, Reserved792, 792);
KESTRIN_CHECK_FIELD(TFileEntry, Attributes, 793);
KESTRIN_CHECK_FIELD(TFileEntry, Reserved794, 794);
KESTRIN_CHECK_FIELD(TFileEntry, FileDate, 800);
KESTRIN_CHECK_FIELD(TFileEntry, DataOffset, 808);
KESTRIN_CHECK_FIELD(TFileEntry, Reserved816, 816);

static_assert(sizeof(TDirectoryTail) == 8);
KESTRIN_CHECK_FIELD(TDirectoryTail, Signature, 0);
KESTRIN_CHECK_FIELD(TDirectoryTail, FileCount, 4);

#undef KESTRIN_CHECK_FIELD

inline constexpr char kPackageSignature[4] = {'V', 'K', 'F', '1'};
inline constexpr std::string_view kInstallMarker = "Install Files Present";
inline constexpr uint8_t kBlockTag = 0x43;
inline constexpr int32_t kBlockContentBytes = 65536;  // content of every full block
inline constexpr int32_t kBlockBufferBytes = 65537;   // the engine's block buffers
inline constexpr uint8_t kArchiveAttribute = 0x20;

// The text of a short string. The length byte is trusted only as far as the slot reaches, so a
// damaged length never pulls in bytes of the neighbouring fields.
template <std::size_t N>
std::string ReadShortString(const ShortString<N>& s) {
  std::size_t length = s.Length < N ? s.Length : N;
  return std::string(s.Text, length);
}

// Stores text in the slot; false (slot unchanged) when it is longer than the slot holds.
// The rest of the slot is zeroed.
template <std::size_t N>
bool WriteShortString(ShortString<N>& s, std::string_view text) {
  static_assert(N <= 255, "a short string holds at most 255 characters");
  if (text.size() > N) return false;
  s.Length = static_cast<uint8_t>(text.size());
  for (std::size_t i = 0; i < N; ++i) s.Text[i] = i < text.size() ? text[i] : '\0';
  return true;
}

// True when the settings record starts with the length byte 21 and "Install Files Present".
bool HasInstallMarker(const TInstallInfo& info);

// Whole units of unitBits that cover bitCount, in bytes: ceil(bitCount / unitBits) * unitBits / 8.
// Readers pass a unit of 64, so 0 -> 0, 1..64 -> 8, 65 -> 16, 524,288 -> 65,536.
int64_t PaddedBlockBytes(int64_t bitCount, int64_t unitBits);

}  // namespace kestrin
