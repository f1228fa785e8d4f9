// The one reader of install packages: setup.exe installs through it and the tools list, test and
// extract through it. It throws nothing: each step returns a ReadFault, and Place() tells where
// the last read stopped, for the tools' messages.
//
// Everything is found from the end of the file: TInstallInfo is the last 5,236 bytes (before a
// signature appended to the file); its LicenseOffset gives the licence text and the directory tail
// in front of it; the tail's FileCount gives the directory; ArchiveOffset gives the archive header.
// A classic package has each entry's chain of blocks at its DataOffset; a solid one (see
// package_extensions.h) has groups of the files' concatenated contents, decoded ahead on worker
// threads while earlier files are handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "package/cipher.h"
#include "package/decoder.h"
#include "package/file_access.h"
#include "package/package_extensions.h"
#include "package/records.h"
#include "package/worker_thread.h"

namespace kestrin {

enum class ReadFault : uint8_t {
  None,
  CannotOpen,     // the file cannot be opened
  TooShort,       // fewer bytes than a settings record
  NoMarker,       // the settings record lacks "Install Files Present"
  ArchiveOffset,  // leaves no room for the package
  LicenseOffset,  // lies outside the package
  ShortRead,      // a record or block cannot be read whole
  FileCount,      // the directory would run past the start of the package
  Directory,      // the compressed directory, or the solid settings, are damaged
  Names,          // an entry's names are not text of the package's encoding
  DataOffset,     // an entry's chain starts past the end of the file
  ChainEnd,       // a chain runs into the end of the file without a last block
  Tag,            // a block header without the block tag
  BitCount,       // a block larger than 65,536 bytes, or irregular in a solid chain
  NotCompressed,  // a compressed block in a package not marked compressed
  Overlong,       // a block that decodes to more than 65,536 bytes
  Stream,         // a group's LZMA stream is damaged or truncated
  NoPassword,     // the package is encrypted and no keyed cipher was given
  Content,        // the entry's content does not give its stored size and CRC-32
  Memory,         // a buffer could not be had
  Stopped,        // the sink refused the content
};

// Takes an entry's content as it is read, in order; false stops the read.
class ContentSink {
 public:
  virtual bool Take(const uint8_t* data, std::size_t size) = 0;

 protected:
  ~ContentSink() = default;
};

// A counted array on the heap, zeroed when made: what the directory needs, without the code of
// std::vector in setup.exe.
template <class T>
class HeapArray {
 public:
  // False when the memory cannot be had; the array is then empty.
  bool Reset(std::size_t count) {
    items_.reset(count != 0 ? new (std::nothrow) T[count]() : nullptr);
    count_ = items_ != nullptr ? count : 0;
    return count_ == count;
  }
  T& operator[](std::size_t index) const { return items_[index]; }
  T* data() const { return items_.get(); }
  T* begin() const { return items_.get(); }
  T* end() const { return items_.get() + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::unique_ptr<T[]> items_;
  std::size_t count_ = 0;
};

// Where the last ReadEntry stopped or ended.
struct ReadPlace {
  int64_t Position = 0;   // of the block header last read
  uint32_t Block = 0;     // its number in the chain, from 1
  uint32_t Group = 0;     // in a solid package, the group last needed, from 0
  TBlockHeader Header{};  // the block header last read
  uint64_t Bytes = 0;     // content handed over
  uint32_t Crc = 0;       // CRC-32 of that content
  uint64_t StoredBytes = 0;
};

// Reads the settings record at the end of an open file, before a signature appended to it, and
// checks its marker and offsets. packageEnd becomes where the package ends.
ReadFault ReadSettingsRecord(PackageFileHandle& file, TInstallInfo& info, int64_t& packageEnd);

class PackageReader {
 public:
  PackageReader();
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Opens the setup file (UTF-8 name) and reads its settings record.
  ReadFault Open(std::string_view path);
  // Reads the archive header and the directory, and checks the entries' names.
  ReadFault LoadDirectory();
  // The keyed cipher of an encrypted package. The reader owns it, so it lives as long as the
  // decoding threads that use it: they end before Close (or the destructor) frees it.
  void UseCipher(std::unique_ptr<CipherContext> keyed);
  // Hands the content of entry `index` to sink, checking its size and CRC-32 where the entry
  // carries one. A solid package reads fastest with entries asked for in directory order.
  ReadFault ReadEntry(std::size_t index, ContentSink& sink);
  const ReadPlace& Place() const { return place_; }
  // Ends the decoding threads, then frees the buffers and the cipher; the file is closed.
  void Close();

  bool Encrypted() const { return Header.Encrypted == 1; }
  bool Compressed() const { return (Header.Compressed & 0xFF) == 1; }
  bool Solid() const { return solid_; }
  const SolidSettings& Solidity() const { return settings_; }
  uint64_t ContentBytes() const { return contentBytes_; }  // of all entries
  unsigned DecodeThreads() const { return slotCount_; }

  PackageFileHandle File;
  int64_t FileSize = 0;
  int64_t PackageEnd = 0;  // before a signature
  TInstallInfo Info{};
  TArchiveHeader Header{};
  TDirectoryTail Tail{};
  HeapArray<TFileEntry> Entries;

  // One group of a solid package, read from its chain and decoded on its own thread.
  struct Group {
    PackageReader* Reader = nullptr;
    uint32_t Index = UINT32_MAX;
    uint8_t* Packed = nullptr;  // the chain's data, padded
    std::size_t PackedCapacity = 0, PackedBytes = 0, StreamBytes = 0;
    uint8_t* Output = nullptr;
    std::size_t OutputBytes = 0;
    ReadFault Fault = ReadFault::None;
    WorkerThread Thread;
  };

 private:
  bool ReadAt(void* buffer, int64_t position, int32_t count);
  ReadFault ReadClassicEntry(const TFileEntry& entry, ContentSink& sink);
  ReadFault ReadSolidEntry(std::size_t index, ContentSink& sink);
  ReadFault LoadSolidDirectory(int64_t tailPosition, int32_t count);
  ReadFault AcquireGroup(uint32_t index, Group*& group);
  // Walks the next group's chain; only a wanted group's data is read into it.
  ReadFault ReadGroupChain(Group& group, bool wanted);
  void RestartGroups();
  static void DecodeGroup(void* context);

  std::unique_ptr<CipherContext> cipher_;
  std::unique_ptr<tsmufflz> decoder_;
  std::unique_ptr<uint8_t[]> data_, decoded_;
  ReadPlace place_;
  bool solid_ = false;
  SolidSettings settings_;
  uint64_t contentBytes_ = 0;
  HeapArray<uint64_t> offsets_;  // of each entry in the concatenated contents
  uint32_t groupCount_ = 0;
  int groupShift_ = 0;  // GroupBytes is 1 << groupShift_
  // Decoding threads at most: each holds a group's stream and its content in memory.
  static constexpr unsigned kMaxDecodeThreads = 4;
  Group groups_[kMaxDecodeThreads];
  unsigned slotCount_ = 0;
  uint32_t nextGroup_ = 0;      // the next group to read from the file
  int64_t chainPosition_ = 0;   // where its chain starts
  ReadFault walkFault_ = ReadFault::None;  // a chain that could not be read stops the walk
};

}  // namespace kestrin
