/*
 * Builds, stores, finds and reads back optional key=value settings inside a TInstallInfo. When
 * writing, FormatExtensionText checks the pairs and joins them, and WriteExtensionRecord puts the
 * result behind a header. When reading, ReadExtensionRecord checks that header and hands out a
 * view, which ExtensionValue searches for single keys. The views point into the TInstallInfo
 * itself, so they last only as long as it does.
 */
#include "package/extension_record.h"

#include <cstring>

#include "package/package_text.h"

namespace kestrin {

namespace {

// The reserved array must end exactly where the struct ends, because the text capacity is counted
// up to sizeof(TInstallInfo).
static_assert(offsetof(TInstallInfo, Reserved4456) + sizeof(TInstallInfo::Reserved4456) == sizeof(TInstallInfo));

uint8_t* RecordBytes(TInstallInfo& info) { return reinterpret_cast<uint8_t*>(&info) + kExtensionRecordOffset; }
const uint8_t* RecordBytes(const TInstallInfo& info) {
  return reinterpret_cast<const uint8_t*>(&info) + kExtensionRecordOffset;
}

bool IsKeyCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
// Without the cast, a signed char of 0x80 or more would be negative and count as a control
// character, refusing all non-ASCII text.
bool IsControl(char c) { return uint8_t(c) < 0x20 || c == 0x7F; }

// Which rule an entry breaks, or kKept. The setup program only asks whether it keeps them.
enum EntryFault { kKept, kEmptyKey, kKeyCharacter, kNotUtf8, kControl };

// Refusing control characters also keeps line feeds out of values, so a value cannot start an
// entry of its own. An '=' in a value is allowed, since the lookup splits at the key's length.
EntryFault CheckEntry(std::string_view key, std::string_view value) {
  if (key.empty()) return kEmptyKey;
  for (char c : key)
    if (!IsKeyCharacter(c)) return kKeyCharacter;
  if (!IsUtf8(value)) return kNotUtf8;
  for (char c : value)
    if (IsControl(c)) return kControl;
  return kKept;
}

}  // namespace

std::string FormatExtensionText(const ExtensionValues& values, std::string& reason) {
  std::string text;
  reason.clear();
  for (const auto& [key, value] : values) {
    if (value.empty()) continue;  // not given
    switch (CheckEntry(key, value)) {
      case kKept: break;
      case kEmptyKey: reason = "an empty key"; break;
      case kKeyCharacter: reason = "the key \"" + key + "\" holds a character other than a-z, 0-9 and _"; break;
      case kNotUtf8: reason = "the value of " + key + " is not UTF-8"; break;
      case kControl: reason = "the value of " + key + " holds a control character"; break;
    }
    // An empty result can stand for "not there yet" because empty values were skipped above and
    // never reach text.
    if (reason.empty() && !ExtensionValue(text, key).empty()) reason = "the key " + key + " stands twice";
    if (!reason.empty()) return "";
    text.append(key).append(1, '=').append(value).append(1, '\n');
  }
  return text;
}

// Checks only the size, not the entries. An empty text leaves info untouched, including any record
// already in it.
bool WriteExtensionRecord(TInstallInfo& info, std::string_view text) {
  if (text.size() > kExtensionTextCapacity) return false;
  if (text.empty()) return true;
  uint8_t* record = RecordBytes(info);
  std::memcpy(record, kExtensionRecordTag, 4);
  record[4] = kExtensionRecordVersion;
  record[5] = 0;
  // Low byte first: 756 (0x02F4) is stored as F4 02.
  record[6] = uint8_t(text.size());
  record[7] = uint8_t(text.size() >> 8);
  for (int k = 0; k < 4; ++k) record[8 + k] = uint8_t(kExtensionTextOffset >> (8 * k));
  std::memcpy(reinterpret_cast<char*>(&info) + kExtensionTextOffset, text.data(), text.size());
  return true;
}

bool ReadExtensionRecord(const TInstallInfo& info, std::string_view& text) {
  text = {};
  const uint8_t* record = RecordBytes(info);
  if (std::memcmp(record, kExtensionRecordTag, 4) != 0 || record[4] != kExtensionRecordVersion) return true;
  // Length is tested first so that capacity minus length cannot wrap. With a length of 100,
  // offsets 4480 to 5136 pass.
  const uint32_t length = record[6] | uint32_t(record[7]) << 8;
  uint32_t offset;
  std::memcpy(&offset, record + 8, 4);  // little-endian, as every record is read
  // Inside bytes 4480..5235 (an offset below 4480 wraps round to a large number).
  if (length > kExtensionTextCapacity || offset - kExtensionTextOffset > kExtensionTextCapacity - length) return false;
  const std::string_view all(reinterpret_cast<const char*>(&info) + offset, length);
  if (!IsPackageText(true, all)) return false;
  text = all;
  return true;
}

std::string_view ExtensionValue(std::string_view text, std::string_view key) {
  const char* entry = text.data();
  const char* const end = entry + text.size();
  while (entry < end) {
    const char* next = static_cast<const char*>(std::memchr(entry, '\n', std::size_t(end - entry)));
    if (!next) next = end;
    const std::size_t length = std::size_t(next - entry);
    // The '=' must follow directly after the key's length, so "url" does not match
    // "support_url=...". The length test comes first and keeps that access inside the entry.
    if (length > key.size() && entry[key.size()] == '=' && std::memcmp(entry, key.data(), key.size()) == 0)
      return std::string_view(entry + key.size() + 1, length - key.size() - 1);
    entry = next + 1;
  }
  return {};
}

bool ParseExtensionNumber(std::string_view text, uint32_t most, uint32_t& value) {
  if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
  uint32_t number = 0;
  for (char c : text) {
    const uint32_t digit = uint32_t(uint8_t(c) - '0');
    // Tests before multiplying, so number never exceeds most or overflows. With most 255, "256"
    // fails at its last digit: 25 > (255 - 6) / 10 = 24. Characters below '0' wrap to large digits
    // and fail too.
    if (digit > 9 || digit > most || number > (most - digit) / 10) return false;
    number = number * 10 + digit;
  }
  value = number;
  return true;
}

}  // namespace kestrin
