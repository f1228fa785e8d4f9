// Where the install package ends in a setup file. The settings record is the package's last 5,236
// bytes, so every reader starts from here.
//
// An Authenticode signature (signtool, osslsigncode) is appended after the package, in the PE
// image's certificate table: the optional header's security data directory gives its file offset
// and size, and signing tools pad the file with up to 7 zero bytes so that the table starts on an
// 8-byte boundary. In a signed file whose table lies at the very end of the file, the package ends
// where that padding begins: the first of those positions behind which the settings record with
// its marker lies. Every other file (unsigned; a table elsewhere; offsets that run past the file;
// no marker before the table) ends at its end, as before signing existed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/file_access.h"

namespace kestrin {

int64_t PackageEnd(PackageFileHandle& file);

// In the first bytes of a PE image (at least its headers), clears the certificate table entry when
// the table lies at or beyond programBytes: a copy of the program part of a signed setup file
// (the uninstaller) would otherwise name a signature that is not in it.
void ClearCertificateTableBeyond(uint8_t* image, std::size_t size, int64_t programBytes);

}  // namespace kestrin
