// Reads a setup file the way the setup program does, with every bound checked.
//
// Everything is found from the end of the file: TInstallInfo is the last 5,236 bytes; its
// LicenseOffset gives the licence text and the directory tail in front of it; the tail's FileCount
// gives the directory entries, read backwards from the tail; ArchiveOffset gives the archive
// header; each entry's DataOffset gives its chain of blocks. A chain ends after a block whose
// LastBlock is 1, or at a block header whose BitCount is 0. Decryption comes before decoding.
//
// Where the setup program leaves a limit unchecked (offsets inside the file, counts that fit,
// BitCount within the 65,536-byte block buffer, compressed blocks in an uncompressed package,
// output beyond one block), the reader refuses the package or the entry with a PackageError that
// names what is wrong; it never reads or writes outside its buffers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "package/cipher.h"
#include "package/decoder.h"
#include "package/file_access.h"
#include "package/file_owner.h"
#include "package/package_check.h"
#include "package/package_extensions.h"
#include "package/package_text.h"
#include "package/records.h"

namespace kestrin {

// The setup file cannot be opened.
class OpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The package is damaged or hostile.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The package is encrypted and no password, or the wrong one, was given.
class WrongPasswordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChainResult {
  uint64_t Bytes = 0;        // content produced
  uint64_t StoredBytes = 0;  // data bytes read, block headers excluded
  uint32_t Crc = 0;          // CRC-32 of the content
  uint32_t Blocks = 0;
};

class PackageReader {
 public:
  // Opens the setup file and reads the settings record, the directory and the archive header.
  // Throws OpenError or PackageError.
  explicit PackageReader(const std::filesystem::path& setupFile);
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  const TInstallInfo& Info() const { return info_; }
  const TArchiveHeader& Header() const { return header_; }
  const std::vector<TFileEntry>& Entries() const { return entries_; }
  int64_t FileSize() const { return fileSize_; }
  bool Encrypted() const { return header_.Encrypted == 1; }
  bool Compressed() const { return (header_.Compressed & 0xFF) == 1; }

  // The licence text as it lies in the package, read on demand: its length is only bounded by
  // the file's.
  std::string ReadLicenseText();
  // True when the package's text is UTF-8 (it carries the marker); else it is read as
  // Windows-1252, the code page kestrin-pack wrote before.
  bool Utf8Text() const { return HasUtf8TextMarker(info_); }
  // The settings record's texts in UTF-8, decoded when the package was opened.
  const InstallTexts& Texts() const { return texts_; }
  // A text of the package in UTF-8; text that is damaged (not UTF-8 in a package marked so) comes
  // back with its bytes escaped ("\xC3"), for messages only.
  std::string Text(std::string_view raw) const;
  // The entry's SubFolder and FileName in UTF-8; false when they are damaged.
  bool EntryNames(std::size_t index, std::string& subFolder, std::string& fileName) const;
  // The whole-package CRC-32, where the package carries one.
  PackageCheck CheckWhole();

  // Keys the cipher for an encrypted package. Throws WrongPasswordError when the package carries
  // a password check that the password fails, or when the password has an unusable length.
  void UsePassword(std::string_view password);
  // The same with a context already keyed from the password: keying takes a noticeable time (the
  // digits of pi are computed), so a caller that tries one password on many packages keys once.
  void UseKeyedCipher(const CipherContext& keyed);

  // "sub\dir\name" of an entry, in UTF-8, for messages.
  std::string EntryLabel(std::size_t index) const;

  // Walks the chain of entry `index`, handing each block's content to sink. Throws PackageError
  // naming the entry and the block, or WrongPasswordError when the package is encrypted and no
  // password was given.
  ChainResult ReadEntry(std::size_t index, const std::function<void(const uint8_t*, std::size_t)>& sink);

 private:
  void ReadExactly(void* buffer, int64_t position, int32_t count, const std::string& what);

  OwnedFile file_;  // closed on every way out, a throwing constructor included
  int64_t fileSize_ = 0;
  int64_t packageEnd_ = 0;
  TInstallInfo info_{};
  InstallTexts texts_;
  TArchiveHeader header_{};
  std::vector<TFileEntry> entries_;
  std::unique_ptr<CipherContext> cipher_;
  std::unique_ptr<tsmufflz> decoder_;
  std::vector<uint8_t> data_, decoded_;
};

}  // namespace kestrin
