/*
 * Opens a setup file, checks its layout from the end towards the front, and decodes single entries
 * block by block. The constructor reads the settings record first, because its offsets locate the
 * archive header, the directory tail and the entries, and each offset is checked before it is
 * used. All these reads go through one helper that seeks for itself and throws on a short read.
 * Reading an entry uses the state left by the constructor, plus a cipher that must be set
 * beforehand if the package is encrypted, and reuses two shared buffers for every block.
 */
#include "tools/package_reader.h"

#include <cstdint>
#include <cstdio>

#include "package/package_end.h"
#include "package/records.h"
#include "tools/ansi_text.h"
#include "package/crc32.h"
#include "package/package_extensions.h"

namespace kestrin {

namespace {

constexpr uint32_t kMaxBitCount = 524288;  // 65,536 bytes of block data

std::string Number(int64_t value) { return std::to_string(value); }

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

// Both buffers are allocated once here, and ReadEntry overwrites them with each block.
PackageReader::PackageReader(const std::filesystem::path& setupFile)
    : data_(kBlockBufferBytes), decoded_(tsmufflz::kDestinationBytes) {
  // The file-access layer takes UTF-8 names on every system.
  const std::string name = PathToUtf8(setupFile);
  if (Utf16Length(name) >= 260) throw OpenError("cannot open " + name + ": the path is too long");
  if (!OpenForRead(file_, name)) throw OpenError("cannot open " + name);
  fileSize_ = FileSize64(file_);
  // A signature appended after the package does not count.
  packageEnd_ = PackageEnd(file_);

  constexpr int64_t kInfoBytes = sizeof(TInstallInfo);
  // Guarantees that infoStart below is not negative.
  if (packageEnd_ < kInfoBytes)
    throw PackageError("the file has " + Number(fileSize_) + " bytes, too few to hold an install package");
  const int64_t infoStart = packageEnd_ - kInfoBytes;
  ReadExactly(&info_, infoStart, int32_t(kInfoBytes), "the settings record");
  // Until the marker is found, these are just the last bytes of some file, so the offsets in them
  // are not looked at earlier.
  if (!HasInstallMarker(info_))
    throw PackageError("no install package: the settings record at the end of the file lacks the marker \"Install Files Present\"");

  // Offsets are stored as u32 and read as signed 32-bit values.
  const int64_t archiveOffset = int32_t(info_.ArchiveOffset);
  // Widened to 64 bits after the signed reading, so the sums below cannot overflow. A stored
  // 0xFFFFFFFF becomes -1 and fails the range checks.
  const int64_t licenseOffset = int32_t(info_.LicenseOffset);
  const int64_t packageStart = archiveOffset + int64_t(sizeof(TArchiveHeader));
  // Even a package with no entries needs room for the archive header and the directory tail in
  // front of the settings record.
  if (archiveOffset < 0 || packageStart + int64_t(sizeof(TDirectoryTail)) > infoStart)
    throw PackageError("ArchiveOffset " + Number(archiveOffset) + " leaves no room for the package in a file of " +
                       Number(fileSize_) + " bytes");
  // A LicenseOffset equal to infoStart is allowed and means an empty licence text. The upper bound
  // also keeps the length in ReadLicenseText from going negative.
  if (licenseOffset < packageStart + int64_t(sizeof(TDirectoryTail)) || licenseOffset > infoStart)
    throw PackageError("LicenseOffset " + Number(licenseOffset) + " lies outside the package (" + Number(packageStart + 8) +
                       " to " + Number(infoStart) + ")");
  ReadExactly(&header_, archiveOffset, int32_t(sizeof header_), "the archive header");

  TDirectoryTail tail{};
  ReadExactly(&tail, licenseOffset - int64_t(sizeof tail), int32_t(sizeof tail), "the directory tail");
  // A negative FileCount is taken as zero, so such a package opens with an empty directory.
  const int64_t count = int32_t(tail.FileCount) > 0 ? int32_t(tail.FileCount) : 0;
  // Rounded down to whole entries. Keeping count within this room means the directory cannot start
  // before the end of the archive header, and its byte size fits the 32-bit count passed to
  // ReadExactly.
  const int64_t room = (licenseOffset - int64_t(sizeof tail) - packageStart) / int64_t(sizeof(TFileEntry));
  if (count > room)
    throw PackageError("FileCount " + Number(count) + " runs past the start of the package: there is room for " +
                       Number(room) + " entries");
  // Sized only after the check against room, so a damaged FileCount cannot ask for more memory
  // than the file could fill.
  entries_.resize(std::size_t(count));
  // The entries lie contiguously in front of the tail, in file order.
  const int64_t directoryStart = licenseOffset - int64_t(sizeof tail) - count * int64_t(sizeof(TFileEntry));
  if (count > 0)
    ReadExactly(entries_.data(), directoryStart, int32_t(count * int64_t(sizeof(TFileEntry))), "the directory");

  // Stays null for a package not marked compressed; ReadEntry uses that to refuse a compressed
  // block there.
  if (Compressed()) decoder_ = std::make_unique<tsmufflz>();
  if (!DecodeInstallTexts(info_, AnsiToUtf8, texts_))
    throw PackageError("the settings record's text is not valid UTF-8, though the package is marked as UTF-8, or its "
                       "extension record is damaged");
}

// Fills buffer, which must hold count bytes, or throws. The position is absolute and set on every
// call, so callers need not care where an earlier read left the file. The tests run in order:
// range, seek, then read. The what text goes into the message.
void PackageReader::ReadExactly(void* buffer, int64_t position, int32_t count, const std::string& what) {
  int32_t got = count;
  if (position < 0 || position > fileSize_ || !Seek64(file_, position) || ReadBlock(file_, buffer, got) != count)
    throw PackageError("cannot read " + what + " (" + Number(count) + " bytes at offset " + Number(position) +
                       "): the file ends at " + Number(fileSize_));
}

std::string PackageReader::ReadLicenseText() {
  const int64_t start = int32_t(info_.LicenseOffset);
  const int64_t length = packageEnd_ - int64_t(sizeof(TInstallInfo)) - start;
  // ReadExactly takes a 32-bit count, so this has to come before the cast and the allocation.
  if (length > INT32_MAX) throw PackageError("the licence text is " + Number(length) + " bytes long, beyond 2 GiB");
  std::string text(std::size_t(length), '\0');
  if (length > 0) ReadExactly(text.data(), start, int32_t(length), "the licence text");
  return text;
}

PackageCheck PackageReader::CheckWhole() { return CheckWholePackage(file_, info_, packageEnd_); }

// Does nothing for an unencrypted package. Otherwise it keys a temporary context and hands it to
// UseKeyedCipher, which makes the check and keeps a copy.
void PackageReader::UsePassword(std::string_view password) {
  if (!Encrypted()) return;
  auto context = std::make_unique<CipherContext>();
  if (!KeyCipherContext(*context, password)) throw WrongPasswordError("the password must be 1 to 56 bytes long");
  UseKeyedCipher(*context);
}

void PackageReader::UseKeyedCipher(const CipherContext& keyed) {
  if (!Encrypted()) return;
  // A failed check throws before cipher_ is replaced, so a cipher set earlier stays in use. A
  // header without a check accepts any key.
  if (HasPasswordCheck(header_) && !PasswordCheckMatches(header_, keyed)) throw WrongPasswordError("wrong password");
  // The copy leaves the caller's context free for use on further packages.
  cipher_ = std::make_unique<CipherContext>(keyed);
}

// Returns decoded text when it can; otherwise printable ASCII is kept and other bytes are escaped,
// so "a" followed by byte 0xE9 gives "a\xE9".
std::string PackageReader::Text(std::string_view raw) const {
  std::string text;
  if (DecodePackageText(Utf8Text(), raw, AnsiToUtf8, text)) return text;
  // Damaged text is shown byte for byte, never passed on as a name.
  for (char c : raw)
    text += uint8_t(c) < 0x80 && uint8_t(c) >= 0x20 ? std::string(1, c) : "\\x" + Hex(uint8_t(c)).substr(2);
  return text;
}

// Stops at a folder that fails to decode, leaving fileName untouched. The index must be in range,
// as it is not checked.
bool PackageReader::EntryNames(std::size_t index, std::string& subFolder, std::string& fileName) const {
  return DecodePackageText(Utf8Text(), ReadShortString(entries_[index].SubFolder), AnsiToUtf8, subFolder) &&
         DecodePackageText(Utf8Text(), ReadShortString(entries_[index].FileName), AnsiToUtf8, fileName);
}

// Joins folder and name with exactly one added backslash where the folder lacks it: "\bin" and
// "x.dll" become "bin\x.dll".
std::string PackageReader::EntryLabel(std::size_t index) const {
  std::string folder = Text(ReadShortString(entries_[index].SubFolder));
  if (!folder.empty() && folder.front() == '\\') folder.erase(0, 1);
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + Text(ReadShortString(entries_[index].FileName));
}

ChainResult PackageReader::ReadEntry(std::size_t index,
                                     const std::function<void(const uint8_t*, std::size_t)>& sink) {
  const TFileEntry& entry = entries_.at(index);
  const std::string label = "entry " + Number(int64_t(index) + 1) + " \"" + EntryLabel(index) + "\"";
  if (Encrypted() && !cipher_) throw WrongPasswordError("the package is encrypted and no password was given");
  // Compared unsigned, before the cast to a signed type below, so a huge DataOffset can neither
  // turn negative nor overflow the sum.
  if (entry.DataOffset > uint64_t(fileSize_))
    throw PackageError(label + ": DataOffset " + std::to_string(entry.DataOffset) + " lies past the end of the file");

  ChainResult result;
  Crc32 crc;
  // DataOffset counts from the archive header, not from the start of the file.
  int64_t position = int64_t(int32_t(info_.ArchiveOffset)) + int64_t(entry.DataOffset);
  for (;;) {
    // Built before position moves on, so every message about this block gives the offset of its
    // header. Blocks counts finished blocks, hence the 1 added.
    const std::string where = label + ", block " + Number(result.Blocks + 1) + " at offset " + Number(position);
    // A sound chain ends with a LastBlock flag long before the settings record at the end of the
    // file, so running into the end of the file is damage.
    if (position + int64_t(sizeof(TBlockHeader)) > fileSize_)
      throw PackageError(where + ": the chain runs into the end of the file without a last block");
    TBlockHeader block{};
    ReadExactly(&block, position, int32_t(sizeof block), where + " header");
    position += int64_t(sizeof block);
    // Comes before the tag check, since an ending header need not carry the tag. If it is the
    // first header, the sink is never called and the totals stay zero.
    if (block.BitCount == 0) break;  // ends the chain, whatever the tag says
    if (block.Tag != kBlockTag)
      throw PackageError(where + ": tag " + Hex(block.Tag) + " is not the block tag " + Hex(kBlockTag));
    // Has to precede the data read, which would otherwise take its length from an unchecked
    // BitCount.
    if (block.BitCount > kMaxBitCount)
      throw PackageError(where + ": BitCount " + Number(block.BitCount) + " exceeds 524288 (a block holds 65536 bytes)");
    const int32_t dataBytes = int32_t(PaddedBlockBytes(block.BitCount, 64));
    ReadExactly(data_.data(), position, dataBytes, where + " data");
    position += dataBytes;
    // Decrypts in place, and must do so before decoding, because the block was compressed first
    // and encrypted afterwards. The guard at the top ensures that cipher_ is set.
    if (Encrypted()) DecryptBlockData(*cipher_, data_.data(), dataBytes, entry.IVLeft, entry.IVRight);

    const uint8_t* content = data_.data();
    std::size_t size = std::size_t(dataBytes);
    if (block.Compressed == 1) {
      if (!decoder_) throw PackageError(where + ": a compressed block in a package not marked compressed");
      // Carries the bit count into the decoder and the number of decoded bytes out of it.
      uint32_t length = block.BitCount;
      bool whole = decoder_->DecodeBlock(data_.data(), std::size_t(dataBytes), decoded_.data(), length);
      if (!whole || length > uint32_t(kBlockContentBytes)) throw PackageError(where + ": decodes to more than 65536 bytes");
      content = decoded_.data();
      size = length;
    }
    // The content lies in a buffer that the next block overwrites, so a sink that needs it later
    // must copy it. It is handed over before the CRC of the whole entry is known.
    sink(content, size);
    crc.Update(content, size);
    result.Bytes += size;
    // Counts what the block takes up in the file: 1000 data bytes that decode to 65536 add 1000
    // here and 65536 to Bytes.
    result.StoredBytes += uint64_t(dataBytes);
    ++result.Blocks;
    // Tested after the totals are updated, so the last block's content counts too.
    if (block.LastBlock == 1) break;
  }
  // The result is not compared with the entry here; a caller that wants to detect a mismatch must
  // do that itself.
  result.Crc = crc.Value();
  return result;
}

}  // namespace kestrin
