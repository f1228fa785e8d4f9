// Package end fuzz target. Input: a whole setup file, signed or not. PackageEnd gives the file's
// size, or the start of up to 7 zero bytes in front of a certificate table that ends the file,
// with the settings record and its marker right before it, and no later such place. Clearing the
// certificate entry of a program part changes those 8 bytes of the headers and nothing else.
//
// The PE headers are read here on their own, from the format: the "MZ" header's e_lfanew at 0x3C
// gives "PE\0\0", the 20-byte file header (SizeOfOptionalHeader at +16) and the optional header,
// whose data directories start at +96 (PE32, magic 0x10B) or +112 (PE32+, 0x20B), preceded by
// their count; the certificate table is directory 4 (file offset, size).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "package/file_owner.h"
#include "package/package_end.h"
#include "package/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kestrin::fuzz::Require;

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int k = bytes - 1; k >= 0; --k) value = value << 8 | p[k];
  return value;
}

// Where the certificate table's directory entry lies in the file, or -1.
int64_t CertificateEntry(const uint8_t* data, std::size_t size) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return -1;
  const uint64_t pe = Le(data + 0x3C, 4);
  if (pe + 4 + 20 + 240 > size || std::memcmp(data + pe, "PE\0\0", 4) != 0) return -1;
  const uint64_t optional = pe + 24;
  const uint32_t magic = Le(data + optional, 2);
  const uint64_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
  if (directories == 0) return -1;
  const uint32_t count = Le(data + optional + directories - 4, 4);
  const uint32_t optionalSize = Le(data + pe + 4 + 16, 2);
  if (count < 5 || optionalSize < directories + 5 * 8) return -1;
  return int64_t(optional + directories + 4 * 8);
}

bool MarkerEndsAt(const uint8_t* data, int64_t end) {
  constexpr int64_t kInfo = sizeof(kestrin::TInstallInfo);
  if (end < kInfo) return false;
  kestrin::TInstallInfo info;
  std::memcpy(&info, data + end - kInfo, sizeof info);
  return kestrin::HasInstallMarker(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static kestrin::fuzz::InputFile input;
  const std::string& path = input.Write(data, size);
  int64_t end;
  {
    kestrin::OwnedFile file;
    Require(kestrin::OpenForRead(file, path), "cannot open the input file");
    end = kestrin::PackageEnd(file);
  }
  const int64_t fileSize = int64_t(size);
  const int64_t entry = CertificateEntry(data, size);
  const int64_t table = entry < 0 ? 0 : Le(data + entry, 4), tableSize = entry < 0 ? 0 : Le(data + entry + 4, 4);
  const bool signedShape = table > 0 && tableSize > 0 && table + tableSize == fileSize;
  if (end != fileSize) {
    Require(signedShape, "the package ends at " + std::to_string(end) + " before the end of an unsigned file");
    Require(end <= table && table - end <= 7, "the package end is not within 7 bytes before the certificate table");
    for (int64_t k = end; k < table; ++k) Require(data[k] == 0, "the padding before the table is not zeros");
    Require(MarkerEndsAt(data, end), "no settings record ends where the package is said to end");
  }
  if (signedShape) {  // no place nearer the table qualifies
    for (int64_t at = table; at > (end == fileSize ? table - 8 : end) && at >= 0; --at) {
      Require(!MarkerEndsAt(data, at), "a settings record ends at " + std::to_string(at) + ", nearer the table");
      if (at > 0 && data[at - 1] != 0) break;
    }
  }

  // The uninstaller's copy of the program part: only the certificate entry may change, and it names
  // no table at or beyond the program's end afterwards.
  std::vector<uint8_t> image(data, data + size);
  const int64_t programBytes = fileSize / 2;
  kestrin::ClearCertificateTableBeyond(image.data(), image.size(), programBytes);
  for (std::size_t k = 0; k < size; ++k)
    if (image[k] != data[k])
      Require(entry >= 0 && int64_t(k) >= entry && int64_t(k) < entry + 8, "a byte outside the certificate entry changed");
  if (entry >= 0) {
    const uint32_t offset = Le(image.data() + entry, 4);
    Require(offset == 0 || offset < programBytes, "the copy still names a table beyond the program");
  }
  return 0;
}
