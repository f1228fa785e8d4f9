// Package reader fuzz target. Input: a whole setup file. Reading the settings, the directory and
// every entry's chain must end in success or a typed error, never a crash or a stray access.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/kestrin-reader-fuzz-" + std::to_string(getpid()) + ".bin";
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  } else {
    return 0;
  }
  try {
    kestrin::PackageReader reader(path);
    reader.ReadLicenseText();
    if (reader.Encrypted()) reader.UsePassword("fuzz");
    for (std::size_t i = 0; i < reader.Entries().size() && i < 64; ++i) {
      try {
        reader.ReadEntry(i, [](const uint8_t*, std::size_t) {});
      } catch (const kestrin::PackageError&) {
      }
    }
  } catch (const kestrin::OpenError&) {
  } catch (const kestrin::PackageError&) {
  } catch (const kestrin::WrongPasswordError&) {
  }
  std::remove(path.c_str());
  return 0;
}
