// The extension record: settings that the package's fixed records have no field for, kept in
// TInstallInfo's reserved bytes 4468..5235 (after "KWPC" and "KUT8", see package_extensions.h).
// Later settings grow into it as new keys, so the layout below need not change for them.
//
//   4468  4 bytes  "KEXT"
//   4472  u8       layout version: 1. A reader reads only a layout it knows and takes a record of
//                  another one as absent, so an older setup program installs a newer package without
//                  the settings it does not know.
//   4473  u8       0
//   4474  u16      text length in bytes
//   4476  u32      text offset, counted from the start of TInstallInfo. Version 1 writes the text
//                  directly after this header (4480), and its readers accept only text that lies
//                  inside TInstallInfo's bytes 4480..5235, so at most 756 bytes.
//   4480  text     UTF-8 entries "key=value", each ended by a line feed (0x0A). Keys are made of
//                  the ASCII letters a-z, digits and '_'; values hold no control characters
//                  (U+0000..U+001F, U+007F). A key stands at most once; readers skip keys they do not
//                  know. The text is UTF-8 whether or not the package carries the "KUT8" marker.
//
// Keys of this version: publisher, url (the product's home page) and support_url. The setup
// program writes them to the product's Uninstall key as Publisher, URLInfoAbout and HelpLink.
// architecture: "x86" (also when absent) or "x64", the product's: an x64 product goes into the
// 64-bit Program Files with its record in the 64-bit registry view, and is refused on 32-bit
// Windows. scope: "machine" (also when absent: for all users, with administrator rights), "user"
// (the current user's alone, without them) or "ask" (the wizard or /ALLUSERS, /CURRENTUSER
// choose). A setup program that knows neither key installs such a package as x86 for all users.
// A record with the marker whose text lies outside those bytes, is not UTF-8 or holds a NUL is a
// damaged package; an entry that is not "key=value" is skipped like an unknown key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/records.h"

namespace kestrin {

inline constexpr std::size_t kExtensionRecordOffset = 4468;  // in TInstallInfo
inline constexpr char kExtensionRecordTag[4] = {'K', 'E', 'X', 'T'};
inline constexpr uint8_t kExtensionRecordVersion = 1;
inline constexpr std::size_t kExtensionTextOffset = kExtensionRecordOffset + 12;
inline constexpr std::size_t kExtensionTextCapacity = sizeof(TInstallInfo) - kExtensionTextOffset;  // 756

// The keys this version defines.
inline constexpr char kPublisherKey[] = "publisher";
inline constexpr char kAboutUrlKey[] = "url";
inline constexpr char kSupportUrlKey[] = "support_url";
inline constexpr char kArchitectureKey[] = "architecture";
inline constexpr char kScopeKey[] = "scope";

using ExtensionValues = std::vector<std::pair<std::string, std::string>>;

// The text the values make, in their order; a value that is empty is not given and not written.
// Empty when a key or value breaks the rules or a key stands twice; why is said in reason.
std::string FormatExtensionText(const ExtensionValues& values, std::string& reason);

// Writes the record holding text (FormatExtensionText's); false when it is longer than
// kExtensionTextCapacity. An empty text writes no record.
bool WriteExtensionRecord(TInstallInfo& info, std::string_view text);

// The record's text: true with an empty text when the package carries no record (or one of
// another layout), false when the record is damaged (see above).
bool ReadExtensionRecord(const TInstallInfo& info, std::string_view& text);

// The value of key in the record's text; empty when it is not there.
std::string_view ExtensionValue(std::string_view text, std::string_view key);

// A number in a value: decimal digits only, no sign, blank or leading zero ("0" itself is one),
// at most most. False for any other text, so that what is read formats back to the same text
// (std::to_string) and every reader, 32-bit or 64-bit, reads the same number.
bool ParseExtensionNumber(std::string_view text, uint32_t most, uint32_t& value);

}  // namespace kestrin
