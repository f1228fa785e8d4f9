// Package reader fuzz target. Input: a whole setup file (the seeds: classic and solid packages,
// plain and encrypted with the password "fuzz", the solid ones with groups of 64 KiB, many of
// them, files across their boundaries, and translations). Reading the settings, the translations,
// the directory and every entry's chain ends in success or a typed error, and:
//  - every descriptor the reader opened is closed again, whether it refused the package or not;
//  - no block hands over more than 65,536 bytes, no solid group more than its size;
//  - what an entry hands over is what the reader reports (its size and CRC-32), and the entries
//    read again backwards (each solid group decoded again, out of order, after read-ahead) give
//    the same content as in directory order, or are refused again;
//  - an entry kestrin-extract would extract has a relative path below the output folder: no root,
//    no part that is empty, "." or "..", also when read as Windows reads it (trailing dots and
//    blanks dropped), and no separator or drive colon inside a part.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "package/crc32.h"

#include "tests/fuzz/fuzz_support.h"
#include "tools/entry_paths.h"
#include "tools/package_examiner.h"

namespace {

using kestrin::fuzz::Require;

void CheckExtractedPath(const std::string& subFolder, const std::string& fileName) {
  const std::filesystem::path path = kestrin::EntryRelativePath(subFolder, fileName);
  const std::string shown = "\"" + subFolder + "\" \"" + fileName + "\"";
  Require(path.is_relative() && !path.has_root_path(), "an accepted entry's path has a root: " + shown);
  for (const std::filesystem::path& part : path) {
    std::string name = part.string();
    Require(name.find_first_of("/\\:") == std::string::npos, "an accepted entry's part holds a separator: " + shown);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    Require(!name.empty() && name != "." && name != "..", "an accepted entry's path climbs or is empty: " + shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static kestrin::fuzz::InputFile input;
  const std::string& path = input.Write(data, size);
  const std::size_t descriptors = kestrin::fuzz::OpenDescriptors();
  try {
    kestrin::PackageExaminer reader(path);
    reader.ReadLicenseText();
    reader.CheckWhole();
    // The password the encrypted seed was made with, keyed once for the whole run.
    static const kestrin::CipherContext keyed = [] {
      kestrin::CipherContext context;
      Require(kestrin::KeyCipherContext(context, "fuzz"), "cannot key the cipher");
      return context;
    }();
    reader.UseKeyedCipher(keyed);
    try {
      reader.ReadTranslations();
    } catch (const kestrin::PackageError&) {
    }
    const std::size_t count = std::min<std::size_t>(reader.Entries().size(), 64);
    // Each entry's content as its size and CRC-32, or that it was refused.
    std::vector<std::string> first(count);
    const auto read = [&](std::size_t i) {
      // A classic block holds at most 65,536 bytes; a solid group at most its GroupBytes.
      const std::size_t most = reader.Solid() ? reader.Reader().Solidity().GroupBytes : 65536;
      kestrin::Crc32 crc;
      uint64_t bytes = 0;
      try {
        const kestrin::ChainResult result = reader.ReadEntry(i, [&](const uint8_t* piece, std::size_t size) {
          Require(size <= most, "a piece of " + std::to_string(size) + " bytes");
          crc.Update(piece, size);
          bytes += size;
        });
        Require(result.Bytes == bytes && result.Crc == crc.Value(), "an entry reports other content than it handed over");
        return std::to_string(bytes) + " " + std::to_string(crc.Value());
      } catch (const kestrin::PackageError&) {
        return std::string("refused");  // where exactly may differ: a walk stopped earlier says less
      }
    };
    for (std::size_t i = 0; i < count; ++i) {
      std::string subFolder, fileName;
      if (reader.EntryNames(i, subFolder, fileName) && kestrin::UnsafeEntryReason(subFolder, fileName).empty())
        CheckExtractedPath(subFolder, fileName);
      first[i] = read(i);
    }
    for (std::size_t i = count; i-- > 0;)
      Require(read(i) == first[i], "entry " + std::to_string(i) + " read again gives " + read(i) + ", not " + first[i]);
  } catch (const kestrin::OpenError& e) {
    kestrin::fuzz::Fail(std::string("the input file cannot be opened: ") + e.what());
  } catch (const kestrin::PackageError&) {
  } catch (const kestrin::WrongPasswordError&) {
  }
  Require(kestrin::fuzz::OpenDescriptors() == descriptors, "the reader left a descriptor open");
  return 0;
}
