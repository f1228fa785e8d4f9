#include "package/package_extensions.h"

#include <cstring>

namespace kestrin {

namespace {

void EncryptedCheckValue(const CipherContext& context, uint8_t (&value)[8]) {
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

bool PasswordCheckMatches(const TArchiveHeader& header, const CipherContext& context) {
  uint8_t value[8];
  EncryptedCheckValue(context, value);
  return HasPasswordCheck(header) && std::memcmp(header.Reserved288 + 4, value, 8) == 0;
}

void WriteContentCrc(TFileEntry& entry, uint32_t crc) {
  std::memcpy(entry.Reserved816, kContentCrcTag, 4);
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

std::optional<uint32_t> ReadPackageCrc(const TInstallInfo& info) {
  if (std::memcmp(info.Reserved4456, kPackageCrcTag, 4) != 0) return std::nullopt;
  uint32_t crc = 0;
  for (int k = 0; k < 4; ++k) crc |= uint32_t(info.Reserved4456[4 + k]) << (8 * k);
  return crc;
}

constexpr std::size_t kUtf8TextSlot = kUtf8TextOffset - kPackageCrcOffset;  // in Reserved4456

void WriteUtf8TextMarker(TInstallInfo& info) { std::memcpy(info.Reserved4456 + kUtf8TextSlot, kUtf8TextTag, 4); }

bool HasUtf8TextMarker(const TInstallInfo& info) {
  return std::memcmp(info.Reserved4456 + kUtf8TextSlot, kUtf8TextTag, 4) == 0;
}

}  // namespace kestrin
