/*
 * Stores the format's extensions in reserved bytes of the package records and reads them back,
 * each recognised by a four-byte tag. Numbers go in byte by byte, low byte first, so the layout
 * does not depend on the processor's byte order. The functions change records in memory only; file
 * access is left to the callers. SealPackageCrc must be the last change to a TInstallInfo, because
 * its CRC covers the other fields.
 */
#include "package/package_extensions.h"

#include <cstring>

namespace kestrin {

namespace {

void EncryptedCheckValue(const CipherContext& context, uint8_t (&value)[8]) {
  // Encryption works in place, so the constant is copied first.
  std::memcpy(value, kPasswordCheckPlaintext, 8);
  EncryptBlockData(context, value, 8, 0, 0);
}

}  // namespace

void WritePasswordCheck(TArchiveHeader& header, const CipherContext& context) {
  uint8_t value[8];
  EncryptedCheckValue(context, value);
  std::memcpy(header.Reserved288, kPasswordCheckTag, 4);
  std::memcpy(header.Reserved288 + 4, value, 8);
}

bool HasPasswordCheck(const TArchiveHeader& header) {
  return std::memcmp(header.Reserved288, kPasswordCheckTag, 4) == 0;
}

// Without the tag the answer is false too, so HasPasswordCheck is needed to tell a missing check
// from a wrong password.
bool PasswordCheckMatches(const TArchiveHeader& header, const CipherContext& context) {
  uint8_t value[8];
  EncryptedCheckValue(context, value);
  return HasPasswordCheck(header) && std::memcmp(header.Reserved288 + 4, value, 8) == 0;
}

void WriteContentCrc(TFileEntry& entry, uint32_t crc) {
  std::memcpy(entry.Reserved816, kContentCrcTag, 4);
  // 0x11223344 is stored as 44 33 22 11.
  for (int k = 0; k < 4; ++k) entry.Reserved816[4 + k] = uint8_t(crc >> (8 * k));
}

std::optional<uint32_t> ReadContentCrc(const TFileEntry& entry) {
  if (std::memcmp(entry.Reserved816, kContentCrcTag, 4) != 0) return std::nullopt;
  uint32_t crc = 0;
  for (int k = 0; k < 4; ++k) crc |= uint32_t(entry.Reserved816[4 + k]) << (8 * k);
  return crc;
}

void WritePackageCrc(TInstallInfo& info, uint32_t crc) {
  std::memcpy(info.Reserved4456, kPackageCrcTag, 4);
  for (int k = 0; k < 4; ++k) info.Reserved4456[4 + k] = uint8_t(crc >> (8 * k));
}

bool PackageCrcCoversRecord(const TInstallInfo& info) {
  return std::memcmp(info.Reserved4456, kPackageCrcWithRecordTag, 4) == 0;
}

// payload comes by value and info is copied, so the caller's running CRC and record stay
// unchanged. Zeroing the CRC's own four bytes lets sealing and checking hash the same bytes,
// whatever that field holds at the time.
uint32_t PackageCrcWithRecord(Crc32 payload, const TInstallInfo& info) {
  TInstallInfo record = info;
  std::memset(record.Reserved4456 + 4, 0, 4);
  payload.Update(reinterpret_cast<const uint8_t*>(&record), sizeof record);
  return payload.Value();
}

void SealPackageCrc(TInstallInfo& info, Crc32 payload) {
  // The tag goes in first because the CRC covers it; set afterwards, it would change bytes already
  // counted.
  std::memcpy(info.Reserved4456, kPackageCrcWithRecordTag, 4);
  const uint32_t crc = PackageCrcWithRecord(payload, info);
  for (int k = 0; k < 4; ++k) info.Reserved4456[4 + k] = uint8_t(crc >> (8 * k));
}

std::optional<uint32_t> ReadPackageCrc(const TInstallInfo& info) {
  if (std::memcmp(info.Reserved4456, kPackageCrcTag, 4) != 0 && !PackageCrcCoversRecord(info)) return std::nullopt;
  uint32_t crc = 0;
  for (int k = 0; k < 4; ++k) crc |= uint32_t(info.Reserved4456[4 + k]) << (8 * k);
  return crc;
}

namespace {

void PutWord(uint8_t* at, uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = uint8_t(value >> (8 * k));
}

uint32_t Word(const uint8_t* at) {
  uint32_t value = 0;
  for (int k = 0; k < 4; ++k) value |= uint32_t(at[k]) << (8 * k);
  return value;
}

// 300 - 288 = 12, right behind the password check's 4 + 8 bytes, so an encrypted solid package can
// carry both.
constexpr std::size_t kSolidSlot = kSolidOffset - kPasswordCheckOffset;  // in Reserved288

}  // namespace

void WriteSolidSettings(TArchiveHeader& header, const SolidSettings& settings) {
  uint8_t* at = header.Reserved288 + kSolidSlot;
  std::memcpy(at, kSolidTag, 4);
  // Bytes 5 to 7 of the slot are left as they were; the words start at 8.
  at[4] = settings.Properties;
  PutWord(at + 8, settings.GroupBytes);
  PutWord(at + 12, settings.DictionaryBytes);
  PutWord(at + 16, settings.StartLeft);
  PutWord(at + 20, settings.StartRight);
}

// On false, settings keeps what it held. The limits on GroupBytes and Properties are applied in
// PackageReader::LoadSolidDirectory, not here.
bool ReadSolidSettings(const TArchiveHeader& header, SolidSettings& settings) {
  const uint8_t* at = header.Reserved288 + kSolidSlot;
  if (std::memcmp(at, kSolidTag, 4) != 0) return false;
  settings.Properties = at[4];
  settings.GroupBytes = Word(at + 8);
  settings.DictionaryBytes = Word(at + 12);
  settings.StartLeft = Word(at + 16);
  settings.StartRight = Word(at + 20);
  return true;
}

constexpr std::size_t kUtf8TextSlot = kUtf8TextOffset - kPackageCrcOffset;  // in Reserved4456

// The "KWP2" CRC covers this marker, so it must be set before SealPackageCrc.
void WriteUtf8TextMarker(TInstallInfo& info) { std::memcpy(info.Reserved4456 + kUtf8TextSlot, kUtf8TextTag, 4); }

bool HasUtf8TextMarker(const TInstallInfo& info) {
  return std::memcmp(info.Reserved4456 + kUtf8TextSlot, kUtf8TextTag, 4) == 0;
}

}  // namespace kestrin
