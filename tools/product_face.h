// The product's face: what a setup file shows of its product before it runs. kestrin-pack writes
// it into the stub's resources (pe_resources.h) before it appends the package, so signing, which
// comes last, covers it, and the setup program's code stays as it is.
//
//  - The version record (RT_VERSION 1): what Explorer's Properties -> Details and the elevation
//    prompt show. CompanyName = product.publisher, FileDescription = "<name> Setup",
//    FileVersion = the four numbers, InternalName and OriginalFilename = the setup file's name
//    (without and with its extension), LegalCopyright = product.copyright, ProductName = the name,
//    ProductVersion = product.version as written; CompanyName and LegalCopyright only when given.
//    The fixed part carries the four numbers as file and product version.
//  - The four numbers: product.file_version when given (one to four numbers of 0..65535, the rest
//    0), else the numbers that product.version begins with: "2.1-beta" gives 2.1.0.0,
//    "3.0.12 build 7" 3.0.12.0, a version that begins with no number 0.0.0.0. A version that begins
//    with more than four numbers, or with one past 65535, needs product.file_version.
//  - The icon (product.icon, an .ico file): each of its images becomes an RT_ICON and the file's
//    directory the RT_GROUP_ICON 1, the first group, which Explorer shows. Any icons of the stub
//    give way to it.
//  - The side picture (product.side_picture, BMP or PNG): the wizard's SIDEPICTURE bitmap, 150 x 300
//    pixels. A BMP of that size whose pixels are all there is taken as it is: uncompressed with
//    every row inside the file, or run-length coded with codes that stay inside the picture and
//    end with the end-of-bitmap code. Any other picture is decoded, laid on white where it is
//    transparent, scaled to 150 x 300 (stretched, with a note, when its proportions differ), and
//    stored with 8 bits per pixel and run-length coding when it has at most 256 colours, else with
//    24 bits. Its header is read first: a picture without pixels, one past the bounds below, a BMP
//    cut short and a run-length coded one whose codes are damaged are refused before anything is
//    decoded, and the decoder's memory is bounded by what a picture within the bounds needs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/pe_resources.h"
#include "tools/project_file.h"

namespace kestrin {

inline constexpr int kSidePictureWidth = 150, kSidePictureHeight = 300;
// The largest side picture read: 4,096 pixels a side, 8,388,608 pixels (a 1 : 2 picture 4,096
// pixels tall), a file of 32 MiB. The wizard shows 150 x 300.
inline constexpr int64_t kMostSidePictureSide = 4096;
inline constexpr uint64_t kMostSidePicturePixels = 4096 * 2048;
inline constexpr uint64_t kMostSidePictureBytes = 32u << 20;
// The largest icon file read (a 256-pixel uncompressed image is 263 KB).
inline constexpr uint64_t kMostIconBytes = 16u << 20;

using FileVersion = std::array<uint16_t, 4>;

// The four numbers of the version record, from product.file_version or product.version as above.
// Throws ProjectError naming the field. note is set when the numbers say nothing (0.0.0.0 from a
// version that begins with no number).
FileVersion FileVersionOf(const Project& project, std::string& note);
std::string FileVersionText(const FileVersion& version);

struct ProductFace {
  std::vector<Resource> Version;      // the version record
  std::vector<Resource> Icon;         // the icon's images and its group; empty without an icon
  std::vector<uint8_t> SidePicture;   // the bitmap resource's data; empty without a picture
  FileVersion Numbers{};
  std::vector<std::string> Notes;     // for the user: a picture stretched, an icon without a small size
};

// Reads and checks the icon and the side picture and makes the version record for a setup file
// named outputName. Throws ProjectError naming the field.
ProductFace PrepareProductFace(const Project& project, const std::string& outputName);

// The stub with the face in its resources. Throws PeError.
std::vector<uint8_t> ApplyProductFace(const std::vector<uint8_t>& stub, const ProductFace& face);

// The version record's bytes (VS_VERSIONINFO) with these strings, in order, under
// language 0409 (U.S. English) and code page 1200 (UTF-16).
std::vector<uint8_t> VersionRecord(const FileVersion& numbers,
                                   const std::vector<std::pair<std::string, std::string>>& strings);

// The side picture as a bitmap resource (a BMP file without its 14-byte file header), from the
// bytes of a BMP or PNG file. Throws ProjectError naming field.
std::vector<uint8_t> SidePictureResource(const std::string& field, const std::vector<uint8_t>& file,
                                         std::vector<std::string>& notes);

// The icon's images and group from the bytes of an .ico file. Throws ProjectError naming field.
std::vector<Resource> IconResources(const std::string& field, const std::vector<uint8_t>& file,
                                    std::vector<std::string>& notes);

}  // namespace kestrin
