#include "package/package_reader.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "package/crc32.h"
#include "package/lzma_decoder.h"
#include "package/package_end.h"
#include "package/package_text.h"

namespace kestrin {

namespace {

constexpr uint32_t kMaxBitCount = 524288;  // 65,536 bytes of block data
// A solid directory may claim at most this many entries, and at most 1,024 bytes of entries for
// each byte of its stream (real directories come to some 20 to 1): a damaged count must not make
// the reader allocate without bound.
constexpr int32_t kMaxSolidEntries = 1 << 18;
constexpr int64_t kMaxDirectoryRatio = 1024;
// All contents together: beyond this, the sizes are damage.
constexpr uint64_t kMaxContentBytes = uint64_t(1) << 42;

// The data bytes of a block: its bits in whole 64-bit units. (No 64-bit division: on a 32-bit
// processor that is a call into the run-time library, which setup.exe does without.)
int32_t DataBytes(uint32_t bitCount) { return int32_t((bitCount + 63) / 64 * 8); }

}  // namespace

ReadFault ReadSettingsRecord(PackageFileHandle& file, TInstallInfo& info, int64_t& packageEnd) {
  constexpr int32_t kInfoBytes = sizeof(TInstallInfo);
  packageEnd = PackageEnd(file);
  if (packageEnd < kInfoBytes) return ReadFault::TooShort;
  const int64_t infoStart = packageEnd - kInfoBytes;
  int32_t count = kInfoBytes;
  if (ReadBlockAt(file, &info, count, infoStart) != kInfoBytes) return ReadFault::ShortRead;
  if (!HasInstallMarker(info)) return ReadFault::NoMarker;
  // Offsets are stored as u32 and read as signed 32-bit values.
  const int64_t archiveOffset = int32_t(info.ArchiveOffset);
  const int64_t licenseOffset = int32_t(info.LicenseOffset);
  const int64_t packageStart = archiveOffset + int64_t(sizeof(TArchiveHeader));
  constexpr int64_t kTailBytes = sizeof(TDirectoryTail);
  if (archiveOffset < 0 || packageStart + kTailBytes > infoStart) return ReadFault::ArchiveOffset;
  if (licenseOffset < packageStart + kTailBytes || licenseOffset > infoStart) return ReadFault::LicenseOffset;
  return ReadFault::None;
}

PackageReader::PackageReader() = default;

PackageReader::~PackageReader() { Close(); }

void PackageReader::Close() {
  for (Group& group : groups_) {
    group.Thread.Join();
    std::free(group.Packed);
    std::free(group.Output);
    group.Packed = group.Output = nullptr;
    group.PackedCapacity = 0;
    group.Index = UINT32_MAX;
  }
  slotCount_ = 0;
  // Only now that no thread decodes any more.
  cipher_.reset();
  data_.reset();
  decoded_.reset();
  decoder_.reset();
  CloseQuiet(File);
}

void PackageReader::UseCipher(std::unique_ptr<CipherContext> keyed) {
  // A thread may still decode a group read ahead with the cipher in use: the groups start again.
  for (Group& group : groups_) group.Thread.Join();
  cipher_ = std::move(keyed);
  if (solid_) RestartGroups();
}

bool PackageReader::ReadAt(void* buffer, int64_t position, int32_t count) {
  int32_t wanted = count;
  return position >= 0 && position <= FileSize && ReadBlockAt(File, buffer, wanted, position) == count;
}

ReadFault PackageReader::Open(std::string_view path) {
  Close();
  if (!OpenForRead(File, path)) return ReadFault::CannotOpen;
  FileSize = FileSize64(File);
  return ReadSettingsRecord(File, Info, PackageEnd);
}

ReadFault PackageReader::LoadDirectory() {
  const int64_t archiveOffset = int32_t(Info.ArchiveOffset);
  const int64_t packageStart = archiveOffset + int64_t(sizeof Header);
  if (!ReadAt(&Header, archiveOffset, int32_t(sizeof Header))) return ReadFault::ShortRead;
  const int64_t tailPosition = int64_t(int32_t(Info.LicenseOffset)) - int64_t(sizeof(TDirectoryTail));
  if (!ReadAt(&Tail, tailPosition, int32_t(sizeof Tail))) return ReadFault::ShortRead;
  const int32_t count = int32_t(Tail.FileCount) > 0 ? int32_t(Tail.FileCount) : 0;

  solid_ = ReadSolidSettings(Header, settings_);
  if (solid_) {
    if (const ReadFault fault = LoadSolidDirectory(tailPosition, count); fault != ReadFault::None) return fault;
  } else {
    // The entries lie back to back in front of the tail: one read takes them all.
    if (int64_t(count) * int64_t(sizeof(TFileEntry)) > tailPosition - packageStart) return ReadFault::FileCount;
    if (!Entries.Reset(std::size_t(count))) return ReadFault::Memory;
    const int32_t bytes = count * int32_t(sizeof(TFileEntry));
    if (count > 0 && !ReadAt(Entries.data(), tailPosition - bytes, bytes)) return ReadFault::ShortRead;
  }

  if (!offsets_.Reset(Entries.size())) return ReadFault::Memory;
  uint64_t total = 0;
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    offsets_[i] = total;
    const uint64_t size = Entries[i].OriginalSize;
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
  }
  contentBytes_ = total;
  data_ = std::make_unique<uint8_t[]>(kBlockBufferBytes);
  if (!solid_) {
    if (Compressed()) {
      decoder_ = std::make_unique<tsmufflz>();
      decoded_ = std::make_unique<uint8_t[]>(tsmufflz::kDestinationBytes);
    }
  } else {
    if (total > kMaxContentBytes) return ReadFault::Directory;
    groupShift_ = std::countr_zero(settings_.GroupBytes);
    groupCount_ = uint32_t((total + settings_.GroupBytes - 1) >> groupShift_);
    slotCount_ = std::min({ProcessorCount(), kMaxDecodeThreads, std::max(groupCount_, 1u)});
    for (Group& group : groups_) group.Reader = this;
    RestartGroups();
  }
  // Last, so that a reader that lists the entries anyway has everything else loaded: a package
  // marked UTF-8 whose names are not cannot be installed.
  const bool utf8 = HasUtf8TextMarker(Info);
  for (const TFileEntry& entry : Entries)
    if (!IsPackageText(utf8, ShortStringView(entry.FileName)) || !IsPackageText(utf8, ShortStringView(entry.SubFolder)) ||
        !IsPackageText(utf8, ShortStringView(entry.AbsoluteFolder)))
      return ReadFault::Names;
  return ReadFault::None;
}

ReadFault PackageReader::LoadSolidDirectory(int64_t tailPosition, int32_t count) {
  const int64_t packageStart = int64_t(int32_t(Info.ArchiveOffset)) + int64_t(sizeof Header);
  uint32_t length = 0;
  if (!ReadAt(&length, tailPosition - 4, 4)) return ReadFault::ShortRead;
  const int64_t packed = length;
  const int64_t streamPosition = tailPosition - 4 - packed;
  if (settings_.GroupBytes < kMinGroupBytes || settings_.GroupBytes > kMaxGroupBytes ||
      !std::has_single_bit(settings_.GroupBytes) || settings_.Properties >= 9 * 5 * 5 || streamPosition < packageStart)
    return ReadFault::Directory;
  if (count > kMaxSolidEntries || int64_t(count) * int64_t(sizeof(TFileEntry)) > packed * kMaxDirectoryRatio)
    return ReadFault::FileCount;
  if (!Entries.Reset(std::size_t(count))) return ReadFault::Memory;
  if (count == 0) return ReadFault::None;
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(std::size_t(packed)));
  if (stream == nullptr) return ReadFault::Memory;
  const bool decoded = ReadAt(stream, streamPosition, int32_t(packed)) &&
                       DecodeLzma(stream, std::size_t(packed), reinterpret_cast<uint8_t*>(Entries.data()),
                                  std::size_t(count) * sizeof(TFileEntry), settings_.Properties);
  std::free(stream);
  return decoded ? ReadFault::None : ReadFault::Directory;
}

ReadFault PackageReader::ReadEntry(std::size_t index, ContentSink& sink) {
  place_ = ReadPlace{};
  if (index >= Entries.size()) return ReadFault::DataOffset;
  const TFileEntry& entry = Entries[index];
  if (Encrypted() && cipher_ == nullptr) return ReadFault::NoPassword;
  const ReadFault fault = solid_ ? ReadSolidEntry(index, sink) : ReadClassicEntry(entry, sink);
  if (fault != ReadFault::None) return fault;
  if (const auto crc = ReadContentCrc(entry); crc && (place_.Crc != *crc || place_.Bytes != entry.OriginalSize))
    return ReadFault::Content;
  return ReadFault::None;
}

ReadFault PackageReader::ReadClassicEntry(const TFileEntry& entry, ContentSink& sink) {
  // The first block lies inside the file; an offset beyond it is damage, not a position.
  if (entry.DataOffset > uint64_t(FileSize)) return ReadFault::DataOffset;
  int64_t position = int64_t(int32_t(Info.ArchiveOffset)) + int64_t(entry.DataOffset);
  Crc32 crc;
  for (;;) {
    place_.Position = position;
    ++place_.Block;
    TBlockHeader& block = place_.Header;
    // A sound chain ends with a LastBlock flag long before the settings record at the end of the
    // file, so running into the end of the file is damage.
    if (position + int64_t(sizeof block) > FileSize) return ReadFault::ChainEnd;
    if (!ReadAt(&block, position, int32_t(sizeof block))) return ReadFault::ShortRead;
    position += int64_t(sizeof block);
    if (block.BitCount == 0) break;  // ends the chain, whatever the tag says
    if (block.Tag != kBlockTag) return ReadFault::Tag;
    if (block.BitCount > kMaxBitCount) return ReadFault::BitCount;
    const int32_t dataBytes = DataBytes(block.BitCount);
    if (!ReadAt(data_.get(), position, dataBytes)) return ReadFault::ShortRead;
    position += dataBytes;
    if (Encrypted()) DecryptBlockData(*cipher_, data_.get(), dataBytes, entry.IVLeft, entry.IVRight);

    const uint8_t* content = data_.get();
    uint32_t size = uint32_t(dataBytes);
    if (block.Compressed == 1) {
      if (decoder_ == nullptr) return ReadFault::NotCompressed;
      size = block.BitCount;
      if (!decoder_->DecodeBlock(data_.get(), std::size_t(dataBytes), decoded_.get(), size) ||
          size > uint32_t(kBlockContentBytes))
        return ReadFault::Overlong;
      content = decoded_.get();
    }
    crc.Update(content, size);
    place_.Bytes += size;
    place_.StoredBytes += uint64_t(dataBytes);
    place_.Crc = crc.Value();
    if (!sink.Take(content, size)) return ReadFault::Stopped;
    if (block.LastBlock == 1) break;
  }
  return ReadFault::None;
}

ReadFault PackageReader::ReadSolidEntry(std::size_t index, ContentSink& sink) {
  const uint64_t groupBytes = settings_.GroupBytes;
  uint64_t offset = offsets_[index];
  uint64_t remaining = Entries[index].OriginalSize;
  place_.StoredBytes = Entries[index].StoredSize;
  Crc32 crc;
  while (remaining > 0) {
    Group* group = nullptr;
    const uint32_t number = uint32_t(offset >> groupShift_);
    if (const ReadFault fault = AcquireGroup(number, group); fault != ReadFault::None) return fault;
    const std::size_t within = std::size_t(offset - number * groupBytes);
    const std::size_t piece = std::size_t(std::min<uint64_t>(remaining, group->OutputBytes - within));
    crc.Update(group->Output + within, piece);
    place_.Bytes += piece;
    place_.Crc = crc.Value();
    if (!sink.Take(group->Output + within, piece)) return ReadFault::Stopped;
    offset += piece;
    remaining -= piece;
  }
  return ReadFault::None;
}

void PackageReader::RestartGroups() {
  for (unsigned k = 0; k < slotCount_; ++k) {
    groups_[k].Thread.Join();
    groups_[k].Index = UINT32_MAX;
  }
  nextGroup_ = 0;
  chainPosition_ = int64_t(int32_t(Info.ArchiveOffset)) + int64_t(sizeof Header);
  walkFault_ = ReadFault::None;
}

// Groups are read from the file in order, each handed to a thread as soon as it is read, up to as
// many ahead of the one asked for as there are threads.
ReadFault PackageReader::AcquireGroup(uint32_t index, Group*& group) {
  place_.Group = index;
  group = &groups_[index % slotCount_];
  if (index >= groupCount_) return ReadFault::Directory;
  if (group->Index != index && index < nextGroup_) RestartGroups();
  while (nextGroup_ < groupCount_ && nextGroup_ < index + slotCount_) {
    Group& slot = groups_[nextGroup_ % slotCount_];
    slot.Thread.Join();
    const uint32_t number = nextGroup_++;
    slot.Index = number;
    // Groups before the one asked for are passed over, their data unread.
    slot.Fault = walkFault_ != ReadFault::None ? walkFault_ : ReadGroupChain(slot, number >= index);
    if (slot.Fault != ReadFault::None)
      walkFault_ = slot.Fault;
    else if (number < index)
      slot.Index = UINT32_MAX;
    else if (!slot.Thread.Start(&DecodeGroup, &slot))
      DecodeGroup(&slot);
  }
  group->Thread.Join();
  return group->Fault;
}

ReadFault PackageReader::ReadGroupChain(Group& group, bool wanted) {
  const uint32_t groupBytes = settings_.GroupBytes;
  // A stream is never much longer than its content: LZMA adds little even to noise.
  const std::size_t maxPacked = std::size_t(groupBytes) + groupBytes / 4 + 65536;
  int64_t position = chainPosition_;
  std::size_t filled = 0, stream = 0;
  for (uint32_t number = 1;; ++number) {
    place_.Position = position;
    place_.Block = number;
    TBlockHeader& block = place_.Header;
    if (position + int64_t(sizeof block) > FileSize) return ReadFault::ChainEnd;
    if (!ReadAt(&block, position, int32_t(sizeof block))) return ReadFault::ShortRead;
    position += int64_t(sizeof block);
    if (block.Tag != kBlockTag) return ReadFault::Tag;
    // Every block but the last is full, so the chain's data is the stream and a little padding.
    if (block.Compressed != kSolidBlock || block.BitCount == 0 || block.BitCount > kMaxBitCount ||
        block.BitCount % 8 != 0 || (block.LastBlock != 1 && block.BitCount != kMaxBitCount))
      return ReadFault::BitCount;
    const int32_t dataBytes = DataBytes(block.BitCount);
    if (wanted) {
      if (filled + std::size_t(dataBytes) > maxPacked) return ReadFault::Stream;
      if (filled + std::size_t(dataBytes) > group.PackedCapacity) {
        const std::size_t capacity = std::min(maxPacked, std::max(group.PackedCapacity * 2, std::size_t(1) << 20));
        auto* grown = static_cast<uint8_t*>(std::realloc(group.Packed, capacity));
        if (grown == nullptr) return ReadFault::Memory;
        group.Packed = grown;
        group.PackedCapacity = capacity;
      }
      if (!ReadAt(group.Packed + filled, position, dataBytes)) return ReadFault::ShortRead;
      stream = filled + block.BitCount / 8;
      filled += std::size_t(dataBytes);
    }
    position += dataBytes;
    if (position > FileSize) return ReadFault::ChainEnd;
    if (block.LastBlock == 1) break;
  }
  chainPosition_ = position;
  if (!wanted) return ReadFault::None;
  group.PackedBytes = filled;
  group.StreamBytes = stream;
  group.OutputBytes = std::size_t(std::min<uint64_t>(groupBytes, contentBytes_ - uint64_t(group.Index) * groupBytes));
  // Every group fits the first one's buffer: a package smaller than a group needs no more.
  if (group.Output == nullptr)
    group.Output = static_cast<uint8_t*>(std::malloc(std::size_t(std::min<uint64_t>(groupBytes, contentBytes_))));
  return group.Output != nullptr ? ReadFault::None : ReadFault::Memory;
}

// Runs on a decoding thread: decrypts and decodes one group. It reads only what no other thread
// writes meanwhile.
void PackageReader::DecodeGroup(void* context) {
  Group& group = *static_cast<Group*>(context);
  const PackageReader& reader = *group.Reader;
  const SolidSettings& settings = reader.settings_;
  if (reader.Encrypted()) {  // ReadEntry made sure of the cipher
    const uint64_t start = (uint64_t(settings.StartLeft) << 32 | settings.StartRight) + group.Index;
    DecryptBlockData(*reader.cipher_, group.Packed, int64_t(group.PackedBytes), uint32_t(start >> 32), uint32_t(start));
  }
  if (!DecodeLzma(group.Packed, group.StreamBytes, group.Output, group.OutputBytes, settings.Properties))
    group.Fault = ReadFault::Stream;
}

}  // namespace kestrin
