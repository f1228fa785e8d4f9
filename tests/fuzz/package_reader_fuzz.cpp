// Package reader fuzz target. Input: a whole setup file. Reading the settings, the directory and
// every entry's chain ends in success or a typed error, and:
//  - every descriptor the reader opened is closed again, whether it refused the package or not;
//  - no block hands over more than 65,536 bytes, no solid group more than its size;
//  - an entry kestrin-extract would extract has a relative path below the output folder: no root,
//    no part that is empty, "." or "..", also when read as Windows reads it (trailing dots and
//    blanks dropped), and no separator or drive colon inside a part.
#include <cstdint>
#include <string>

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
    for (std::size_t i = 0; i < reader.Entries().size() && i < 64; ++i) {
      std::string subFolder, fileName;
      if (reader.EntryNames(i, subFolder, fileName) && kestrin::UnsafeEntryReason(subFolder, fileName).empty())
        CheckExtractedPath(subFolder, fileName);
      try {
        // A classic block holds at most 65,536 bytes; a solid group at most its GroupBytes.
        const std::size_t most = reader.Solid() ? reader.Reader().Solidity().GroupBytes : 65536;
        reader.ReadEntry(i, [most](const uint8_t*, std::size_t bytes) {
          Require(bytes <= most, "a piece of " + std::to_string(bytes) + " bytes");
        });
      } catch (const kestrin::PackageError&) {
      }
    }
  } catch (const kestrin::OpenError& e) {
    kestrin::fuzz::Fail(std::string("the input file cannot be opened: ") + e.what());
  } catch (const kestrin::PackageError&) {
  } catch (const kestrin::WrongPasswordError&) {
  }
  Require(kestrin::fuzz::OpenDescriptors() == descriptors, "the reader left a descriptor open");
  return 0;
}
