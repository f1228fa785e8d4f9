// The tools' view of a setup file: the package reader that setup.exe uses (package/package_reader.h),
// its faults turned into exceptions whose messages name what is wrong and where.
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
#include "package/package_check.h"
#include "package/package_extensions.h"
#include "package/package_reader.h"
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

class PackageExaminer {
 public:
  // Opens the setup file and reads the settings record, the archive header and the directory.
  // Throws OpenError or PackageError.
  explicit PackageExaminer(const std::filesystem::path& setupFile);
  PackageExaminer(const PackageExaminer&) = delete;
  PackageExaminer& operator=(const PackageExaminer&) = delete;

  const TInstallInfo& Info() const { return reader_.Info; }
  const TArchiveHeader& Header() const { return reader_.Header; }
  const std::vector<TFileEntry>& Entries() const { return entries_; }
  int64_t FileSize() const { return reader_.FileSize; }
  bool Encrypted() const { return reader_.Encrypted(); }
  bool Compressed() const { return reader_.Compressed(); }
  bool Solid() const { return reader_.Solid(); }
  const PackageReader& Reader() const { return reader_; }

  // The licence text as it lies in the package, read on demand: its length is only bounded by
  // the file's.
  std::string ReadLicenseText();
  // The translations block (package/translations.h), checked as the setup program checks it: ""
  // when the package carries none; throws PackageError when the extension record names one that
  // the setup program would not use (a value that does not parse, a block outside the package or
  // not well made), where the setup program speaks English.
  std::string ReadTranslations();
  // True when the package's text is UTF-8 (it carries the marker); else it is read as
  // Windows-1252, the code page kestrin-pack wrote before.
  bool Utf8Text() const { return HasUtf8TextMarker(reader_.Info); }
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

  // Hands the content of entry `index` to sink as it is decoded. Throws PackageError naming the
  // entry and its block or group, or WrongPasswordError when the package is encrypted and no
  // password was given. A size or CRC-32 that does not match is not thrown: the caller compares
  // the result with the entry. Entries asked for in directory order decode each group once.
  ChainResult ReadEntry(std::size_t index, const std::function<void(const uint8_t*, std::size_t)>& sink);

 private:
  PackageReader reader_;
  std::vector<TFileEntry> entries_;  // the reader's, as the tools take them
  InstallTexts texts_;
};

}  // namespace kestrin
