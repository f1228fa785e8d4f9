// Solid reader fuzz target, under the sanitizers. Input: a package's shape and a reading plan:
//   byte 0     bit 0: encrypted; bit 1: the content is noise (slow to decode) rather than text
//   byte 1     the number of files, 1 to 12
//   2 bytes    per file: its size in units of 211 bytes, little-endian (at most 1.5 MiB in all)
//   the rest   the plan: each byte reads the entry (byte % files), 0xFF drops the reader there and
//              opens the package again, with groups still decoding ahead
// The package is written by kestrin-pack's writer with groups of 64 KiB, many of them, files
// across their boundaries. Every entry read, in whatever order and after whatever restart, gives
// exactly the content written, with its CRC-32, and never a fault; dropping the reader while its
// threads decrypt groups read ahead leaves nothing they still use (the address sanitizer says).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "package/crc32.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/package_examiner.h"
#include "tools/package_writer.h"

namespace {

namespace fs = std::filesystem;
using kestrin::fuzz::Fail;
using kestrin::fuzz::Require;

constexpr std::size_t kUnit = 211;
constexpr std::size_t kMostBytes = 3u << 19;  // 24 groups

std::vector<uint8_t> Content(std::size_t index, std::size_t size, bool noise) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = uint32_t(index) * 2654435761u + 1;
  for (std::size_t k = 0; k < size; ++k) {
    state = state * 1103515245u + 12345u;
    bytes[k] = noise ? uint8_t(state >> 24) : uint8_t("kestrin solid groups \n"[(state >> 16) % 22]);
  }
  return bytes;
}

// The folder the packages are written in, made once and removed when the run ends.
const fs::path& Folder() {
  static const struct Made {
    fs::path path;
    Made() {
      std::error_code error;
      path = fs::temp_directory_path(error) / ("kestrin-solid-fuzz-" + std::to_string(getpid()));
      fs::create_directories(path, error);
      Require(!error, "cannot make the folder for the packages: " + error.message());
    }
    ~Made() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } made;
  return made.path;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  Require(bool(out), "cannot write " + path.string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const bool encrypted = (data[0] & 1) != 0, noise = (data[0] & 2) != 0;
  const std::size_t files = std::size_t(data[1] % 12) + 1;
  if (size < 2 + 2 * files) return 0;
  std::vector<std::vector<uint8_t>> contents;
  std::size_t total = 0;
  for (std::size_t i = 0; i < files; ++i) {
    const std::size_t bytes = std::size_t(data[2 + 2 * i] | data[3 + 2 * i] << 8) * kUnit;
    if (total + bytes > kMostBytes) return 0;
    total += bytes;
    contents.push_back(Content(i, bytes, noise));
  }
  const uint8_t* plan = data + 2 + 2 * files;
  const std::size_t steps = size - 2 - 2 * files;

  const fs::path source = Folder() / "source";
  std::error_code error;
  fs::remove_all(source, error);
  fs::create_directories(source, error);
  Require(!error, "cannot make the source folder: " + error.message());
  std::vector<kestrin::PackageSource> sources;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = "file" + std::to_string(100 + i);
    WriteFile(source / name, contents[i]);
    sources.push_back({name, "", source / name});
  }
  kestrin::PackageSettings settings;
  settings.ProgramName = settings.MainExe = "fuzz";
  settings.DefaultSubdir = settings.StartMenuFolder = "\\fuzz";
  kestrin::PackageOptions options;
  options.GroupBytes = 65536;
  options.Level = kestrin::EncoderLevel::Fast;
  options.Threads = 1;
  if (encrypted) options.Password = "fuzz";
  const fs::path setup = Folder() / "setup.exe";
  try {
    kestrin::WritePackage(setup, {'M', 'Z'}, settings, sources, options);
  } catch (const std::exception& e) {
    Fail(std::string("cannot write the package: ") + e.what());
  }

  static const kestrin::CipherContext keyed = [] {
    kestrin::CipherContext context;
    Require(kestrin::KeyCipherContext(context, "fuzz"), "cannot key the cipher");
    return context;
  }();
  const auto open = [&] {
    auto reader = std::make_unique<kestrin::PackageExaminer>(setup);
    Require(reader->Solid() && reader->Entries().size() == files, "the package read back is not the one written");
    reader->UseKeyedCipher(keyed);
    return reader;
  };
  try {
    std::unique_ptr<kestrin::PackageExaminer> reader = open();
    for (std::size_t step = 0; step < steps; ++step) {
      if (plan[step] == 0xFF) {
        reader = open();  // the one before goes with its threads perhaps still decoding
        continue;
      }
      const std::size_t index = plan[step] % files;
      std::vector<uint8_t> got;
      const kestrin::ChainResult result =
          reader->ReadEntry(index, [&](const uint8_t* piece, std::size_t bytes) { got.insert(got.end(), piece, piece + bytes); });
      Require(got == contents[index], "entry " + std::to_string(index) + " gave other content at step " + std::to_string(step));
      Require(result.Bytes == got.size() && result.Crc == kestrin::ComputeCrc32(got.data(), got.size()),
              "entry " + std::to_string(index) + " reports another size or CRC-32 than it gave");
    }
  } catch (const std::exception& e) {
    Fail(std::string("a sound package was refused: ") + e.what());
  }
  return 0;
}
