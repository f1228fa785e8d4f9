// Five extensions of the package format, all kept in reserved bytes that the setup program does
// not otherwise read, so packages with them install as before and packages without them read as
// before.
//
// Password check, TArchiveHeader bytes 288..299: the ASCII bytes "KPV1", then the eight ASCII
// bytes "KESTRIN!" encrypted under the package's keyed cipher context with a zero chaining value
// (EncryptBlockData over one 8-byte unit with ivLeft = ivRight = 0). Written only in encrypted
// packages. A reader with a password encrypts the same eight bytes and compares, so it can refuse
// a wrong password before it extracts anything.
//
// Integrity, TFileEntry bytes 816..823: the ASCII bytes "KCRC", then the CRC-32 (IEEE) of the
// file's original content as a little-endian u32. A reader compares it with the CRC-32 of what it
// extracted.
//
// Whole package, TInstallInfo bytes 4456..4463: a tag, then a CRC-32 (IEEE) as a little-endian u32.
// With the tag "KWP2" (every package kestrin-pack writes now) the CRC covers every byte from
// ArchiveOffset to the end of the package, the settings record included, its own four bytes
// (4460..4463) taken as zeros. With the tag "KWPC" (packages made before) it covers the bytes from
// ArchiveOffset up to the settings record only (the archive header, the blocks, the directory, its
// tail and the licence text). The setup program checks it at start-up, before any value of the
// settings record is used and before anything is shown or written, so a download cut short or
// damaged anywhere, the settings record too, is refused at once instead of failing half-way.
//
// Text encoding, TInstallInfo bytes 4464..4467: the ASCII bytes "KUT8". Every text of the package
// (the settings record's strings, each entry's FileName, SubFolder and AbsoluteFolder, and the
// licence) is UTF-8; the short strings' length bytes count bytes. Without it the texts are
// single-byte characters in the ANSI code page of the Windows that packed them, as in every
// package made before the marker (see package_text.h).
//
// Solid method, TArchiveHeader bytes 300..323: the ASCII bytes "KSL1", then SolidSettings below
// (little-endian). The files' contents, concatenated in directory order, are cut into groups of
// GroupBytes bytes (the last one shorter); each group is one raw LZMA stream without end marker
// (properties byte Properties), carried in a chain of blocks whose Compressed is 2: every block but
// the group's last holds 65,536 stream bytes, the last one the rest (BitCount = 8 x bytes, its data
// padded to 8 bytes) with LastBlock 1. The chains lie back to back in group order after the
// archive header. In an encrypted package each group's padded data is one cipher chain starting
// at the 64-bit value (StartLeft, StartRight) + the group's number, so no start value repeats
// under the key. The directory is one more LZMA stream of FileCount entries, never encrypted,
// followed by its length in bytes as a u32, in front of the tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "package/cipher.h"
#include "package/crc32.h"
#include "package/records.h"

namespace kestrin {

inline constexpr std::size_t kPasswordCheckOffset = 288;  // in TArchiveHeader
inline constexpr std::size_t kContentCrcOffset = 816;     // in TFileEntry
inline constexpr char kPasswordCheckTag[4] = {'K', 'P', 'V', '1'};
inline constexpr char kContentCrcTag[4] = {'K', 'C', 'R', 'C'};
inline constexpr std::size_t kPackageCrcOffset = 4456;    // in TInstallInfo
inline constexpr char kPackageCrcTag[4] = {'K', 'W', 'P', 'C'};           // up to the settings record
inline constexpr char kPackageCrcWithRecordTag[4] = {'K', 'W', 'P', '2'};  // to the package's end
inline constexpr std::size_t kUtf8TextOffset = 4464;     // in TInstallInfo
inline constexpr char kUtf8TextTag[4] = {'K', 'U', 'T', '8'};
inline constexpr char kPasswordCheckPlaintext[8] = {'K', 'E', 'S', 'T', 'R', 'I', 'N', '!'};

static_assert(offsetof(TArchiveHeader, Reserved288) == kPasswordCheckOffset);
static_assert(offsetof(TFileEntry, Reserved816) == kContentCrcOffset);
static_assert(offsetof(TInstallInfo, Reserved4456) == kPackageCrcOffset);

void WritePasswordCheck(TArchiveHeader& header, const CipherContext& context);
bool HasPasswordCheck(const TArchiveHeader& header);
// True when the header carries a password check and the context was keyed with its password.
bool PasswordCheckMatches(const TArchiveHeader& header, const CipherContext& context);

void WriteContentCrc(TFileEntry& entry, uint32_t crc);
// The stored CRC-32, or nullopt when the entry carries none.
std::optional<uint32_t> ReadContentCrc(const TFileEntry& entry);

// The "KWPC" form, as packages made before the settings record was covered carry it.
void WritePackageCrc(TInstallInfo& info, uint32_t crc);
// The stored CRC, of either form; nullopt when the package carries none.
std::optional<uint32_t> ReadPackageCrc(const TInstallInfo& info);
// True for the "KWP2" form, whose CRC covers the settings record too.
bool PackageCrcCoversRecord(const TInstallInfo& info);
// Completes info with the "KWP2" form: payload has taken every byte from ArchiveOffset up to the
// settings record; the CRC goes on over info, its four CRC bytes taken as zeros.
void SealPackageCrc(TInstallInfo& info, Crc32 payload);
// What the "KWP2" CRC of a package is whose bytes up to the settings record gave payload and whose
// settings record is info (its stored CRC not counted).
uint32_t PackageCrcWithRecord(Crc32 payload, const TInstallInfo& info);

struct SolidSettings {
  uint8_t Properties = 0;        // (pb * 5 + lp) * 9 + lc
  uint32_t GroupBytes = 0;       // content bytes of every group but the last: a power of two
  uint32_t DictionaryBytes = 0;  // the encoder's dictionary: no match reaches further back
  uint32_t StartLeft = 0;        // the first group's cipher start value, in encrypted packages
  uint32_t StartRight = 0;
};

inline constexpr std::size_t kSolidOffset = 300;       // in TArchiveHeader
inline constexpr char kSolidTag[4] = {'K', 'S', 'L', '1'};
inline constexpr uint8_t kSolidBlock = 2;               // TBlockHeader.Compressed of a group's block
// Groups a reader accepts: a damaged GroupBytes must not make it allocate without bound.
inline constexpr uint32_t kMinGroupBytes = 65536;
inline constexpr uint32_t kMaxGroupBytes = 64u << 20;

void WriteSolidSettings(TArchiveHeader& header, const SolidSettings& settings);
// False for a package of the classic method (no marker).
bool ReadSolidSettings(const TArchiveHeader& header, SolidSettings& settings);

void WriteUtf8TextMarker(TInstallInfo& info);
bool HasUtf8TextMarker(const TInstallInfo& info);

}  // namespace kestrin
