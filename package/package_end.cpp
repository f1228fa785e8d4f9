/*
 * Finds where the package stops by looking up the certificate table in the PE headers, then
 * probing backwards from that table for the settings record. SecurityEntry holds the header layout
 * for both public functions: one reads the headers from the file, the other takes them from an
 * image in memory. Where no usable table is found, PackageEnd returns the file size and
 * ClearCertificateTableBeyond leaves the image as it is.
 */
#include "package/package_end.h"

#include <cstring>

#include "package/records.h"

namespace kestrin {

namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool ReadAt(PackageFileHandle& file, void* buffer, int32_t size, int64_t position) {
  int32_t count = size;
  return position >= 0 && ReadBlockAt(file, buffer, count, position) == size;
}

constexpr std::size_t kHeadersBytes = 4 + 20 + 240;  // signature, file header, optional header

// Where, in headers (read at the PE offset), the certificate table's entry lies; -1 for none.
int SecurityEntry(const uint8_t* headers) {
  if (std::memcmp(headers, "PE\0\0", 4) != 0) return -1;
  const uint8_t* optional = headers + 24;
  const uint16_t magic = U16(optional);
  const int directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : -1;  // PE32 or PE32+
  if (directories < 0) return -1;
  const uint32_t count = U32(optional + directories - 4);
  constexpr int kSecurity = 4;
  // The optional header must be long enough to hold entry 4: 136 bytes for PE32 (96 + 5 * 8), 152
  // for PE32+. The result is then 152 or 168, inside kHeadersBytes.
  if (count <= kSecurity || U16(headers + 20) < uint32_t(directories + (kSecurity + 1) * 8)) return -1;
  return 24 + directories + kSecurity * 8;
}

// The certificate table's file offset and size, or false when the file is no PE image or has none.
bool CertificateTable(PackageFileHandle& file, int64_t& offset, int64_t& size) {
  uint8_t dos[64];
  if (!ReadAt(file, dos, sizeof dos, 0) || dos[0] != 'M' || dos[1] != 'Z') return false;
  uint8_t headers[kHeadersBytes];
  if (!ReadAt(file, headers, sizeof headers, U32(dos + 0x3C))) return false;
  const int entry = SecurityEntry(headers);
  if (entry < 0) return false;
  offset = U32(headers + entry);
  size = U32(headers + entry + 4);
  return offset > 0 && size > 0;
}

}  // namespace

int64_t PackageEnd(PackageFileHandle& file) {
  const int64_t fileSize = FileSize64(file);
  int64_t table = 0, tableSize = 0;
  if (!CertificateTable(file, table, tableSize) || table + tableSize != fileSize) return fileSize;
  TInstallInfo info;
  uint8_t padding[8] = {};
  for (int64_t pad = 0; pad < 8; ++pad) {
    const int64_t end = table - pad;
    if (end < int64_t(sizeof info)) break;
    // Earlier rounds checked the bytes nearer the table, so one new byte per round proves the
    // whole gap zero. With the table at 10,008 and the package ending at 10,003, the record is
    // found at pad 5.
    if (pad > 0 && (!ReadAt(file, padding, 1, end) || padding[0] != 0)) break;  // the padding is zeros
    if (ReadAt(file, &info, sizeof info, end - int64_t(sizeof info)) && HasInstallMarker(info)) return end;
  }
  return fileSize;
}

void ClearCertificateTableBeyond(uint8_t* image, std::size_t size, int64_t programBytes) {
  if (size < 64 || image[0] != 'M' || image[1] != 'Z') return;
  const std::size_t pe = U32(image + 0x3C);
  // Subtracting once pe is known to be within size cannot wrap round, as pe + kHeadersBytes could
  // with a 32-bit size_t.
  if (pe > size || size - pe < kHeadersBytes) return;
  const int entry = SecurityEntry(image + pe);
  if (entry < 0) return;
  uint8_t* table = image + pe + std::size_t(entry);
  if (U32(table) != 0 && int64_t(U32(table)) >= programBytes) std::memset(table, 0, 8);
}

}  // namespace kestrin
