// The package builder's writer: the one piece of code that lays out an install package.
//
// Solid packages (the default; see package/package_extensions.h for the layout) concatenate the
// files' contents in directory order, cut them into groups of GroupBytes and compress each group
// into one LZMA stream (tools/encoder/lzma_encoder.h), on as many threads as there are cores; the groups do not
// depend on each other, so the output is the same whatever the number of threads. Below, the
// classic method.
//
// It writes, in this order: the stub (the setup program, whose size becomes ArchiveOffset),
// TArchiveHeader, each file's chain of blocks in directory order, the directory (one TFileEntry
// per file), TDirectoryTail, the licence text and TInstallInfo as the last 5,236 bytes.
// The translations (package/translations.h), when there are any, lie between the last block and
// the directory: LZMA-compressed ("KLNZ"), or as they stand ("KLNG") when Compress is off.
//
// Blocks. Each file is cut into blocks of 65,536 content bytes, the last one holding the rest; an
// empty file is a single block header with BitCount 0. A stored block always yields its whole
// padded data (a multiple of 8 bytes), so:
//  - in a compressed package a block is stored only when its length is a multiple of 8 and
//    storing is not larger than its code; any other block is compressed;
//  - a block that must be compressed but whose code would exceed the 65,536-byte block buffer
//    (incompressible content whose length is not a multiple of 8) is written as two blocks: its
//    first length - length % 8 bytes, then the last few bytes, compressed;
//  - an uncompressed package holds only files whose sizes are multiples of 8.
// Every compressed block is decoded again before it is written and must give back its content.
// When the package is encrypted, each block's whole data area is encrypted with the file's
// random (IVLeft, IVRight), the chain restarting at every block. Unencrypted packages do not use
// them, and store IVLeft = the file's CRC-32, IVRight = its index in the directory.
//
// Reproducible output: the same stub, settings, sources (content and modification times) and
// options give the same bytes, whatever the number of threads, when BuildTime is set (from
// SOURCE_DATE_EPOCH) and the package is not encrypted. Encrypted packages differ on every build:
// their start values come from the system's secure random generator, since a start value must
// never repeat under one key.
//
// Reserved fields get the values the setup program's packages carry: TInstallInfo 24 = 1,
// 609 = 1, 866 = 1, 4468.. = 0; TArchiveHeader "VKF1", 4 = 2, 5 = 0, 7 = 0, the comment, 264.. = 0,
// 276.. = 0, 280 = the build time as an OLE date, 288.. = 0; TFileEntry 792 = 0, Attributes 0x20,
// 794.. = 0, 816.. = 0; block headers 2.. and 9.. = 0.
//
// Four format extensions live in reserved bytes (see package_extensions.h for the details):
//  - password check: TArchiveHeader bytes 288..299 = "KPV1" + the encryption of "KESTRIN!" under
//    the keyed context with a zero chaining value; written in encrypted packages;
//  - integrity: TFileEntry bytes 816..823 = "KCRC" + the CRC-32 (IEEE) of the file's original
//    content, little-endian; written for every file;
//  - whole package: TInstallInfo bytes 4456..4463 = "KWP2" + the CRC-32 of every byte from
//    ArchiveOffset to the end of the package (the settings record included, these four CRC bytes
//    taken as zeros), little-endian; always written;
//  - text encoding: TInstallInfo bytes 4464..4467 = "KUT8": every text of the package is UTF-8;
//    written unless PackageOptions::Utf8Text is off (tests writing packages as they were before).
// The extension record (package/extension_record.h) fills TInstallInfo bytes 4468.. when
// PackageSettings::Extension gives a value.
//
// The output is written under a temporary name beside it and renamed when complete, so a failed
// build never leaves a half-written setup file. PackageOptions::Sign runs on the complete
// temporary file before that rename, so a failed signing leaves no unsigned file either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/extension_record.h"
#include "tools/encoder/block_encoder.h"

namespace kestrin {

class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// All text is UTF-8, as the package stores it (see package/package_text.h); with
// PackageOptions::Utf8Text off, it is Windows-1252 already.
struct PackageShortcut {
  std::string File;     // relative to the destination folder
  std::string Caption;
};

struct PackageSettings {
  std::string ProgramName;
  std::string Version;
  std::string MainExe;
  std::string DefaultSubdir;    // "\Folder"
  std::string StartMenuFolder;  // "\Group"
  std::string AppDataFolder;
  std::vector<PackageShortcut> Shortcuts;  // at most six
  std::optional<std::string> LicenseText;  // ShowLicense is set when present
  // The extension record's entries (publisher, url, support_url); empty values are left out.
  ExtensionValues Extension;
  // The translations block (package/translations.h), a "KLNG" block, written after the files'
  // contents (compressed unless PackageOptions::Compress is off); "" for none. The extension
  // record then says where it lies, and whether the setup asks for a language.
  std::string Translations;
  bool AskLanguage = false;
};

struct PackageSource {
  std::string Name;                 // file name in the package
  std::string SubFolder;            // "" or "\sub\dir"
  std::filesystem::path Path;       // where the content is read from
};

// How the contents are compressed: solid LZMA groups across files, or each file's own blocks of
// the block code (the format every earlier Kestrin wrote and read).
enum class PackageMethod { Solid, Classic };

inline constexpr uint32_t kDefaultGroupBytes = 32u << 20;

struct PackageOptions {
  // False stores every file uncompressed in classic blocks, whatever the method.
  bool Compress = true;
  PackageMethod Method = PackageMethod::Solid;
  // Solid: content bytes of each group, a power of two from 64 KiB to 64 MiB; the LZMA dictionary
  // is as large.
  uint32_t GroupBytes = kDefaultGroupBytes;
  // The package carries the UTF-8 text marker. Off, it is written as before the marker, its text
  // read in the ANSI code page of the system that installs it: only tests want that.
  bool Utf8Text = true;
  std::optional<std::string> Password;  // the package is encrypted when set
  EncoderLevel Level = EncoderLevel::Default;
  unsigned Threads = 0;                 // 0: one per core
  // Called from the writing thread with the content bytes done so far and the total.
  std::function<void(uint64_t done, uint64_t total)> Progress;
  // The build time in seconds since 1970 (kestrin-pack takes it from SOURCE_DATE_EPOCH). When
  // set, it and the files' dates are written in UTC, so that the output depends neither on the
  // clock nor on the time zone; when not, the current local time is written.
  std::optional<int64_t> BuildTime;
  // Run on the complete setup file under its temporary name before it is renamed into place, e.g.
  // to sign it; it may replace the file's content. It throws BuildError to fail the build, which
  // then leaves no output behind.
  std::function<void(const std::filesystem::path& file)> Sign;
};

struct PackageSummary {
  std::size_t Files = 0;
  uint64_t ContentBytes = 0;  // sum of the files' sizes
  uint64_t OutputBytes = 0;   // size of the setup file
};

inline constexpr std::size_t kMaxShortcuts = 6;
inline constexpr std::string_view kProgramFilesRoot = "C:\\Program Files";

// The folder a file goes to when the setup program is given no destination, as stored in
// TFileEntry.AbsoluteFolder.
std::string AbsoluteFolderOf(const PackageSettings& settings, const PackageSource& source);

// Writes stub + package to output. Throws BuildError, naming the field or the file, when a value
// breaks the format's limits or a file cannot be read or written.
PackageSummary WritePackage(const std::filesystem::path& output, const std::vector<uint8_t>& stub,
                            const PackageSettings& settings, const std::vector<PackageSource>& sources,
                            const PackageOptions& options);

}  // namespace kestrin
