#include "package/translations.h"

#include <cstdlib>
#include <cstring>

#include "package/crc32.h"
#include "package/extension_record.h"
#include "package/lzma_decoder.h"
#include "package/package_text.h"

namespace kestrin {

namespace {

uint32_t U32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);  // little-endian, as every record is read
  return value;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool IsCodeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The string of a NUL-ended list that starts at from, without its NUL; the list must hold one.
std::string_view StringAt(const char* from) { return {from, std::strlen(from)}; }

}  // namespace

bool IsLanguageSection(std::string_view section) {
  // Ended by a NUL, so that no walk through it runs past its end; every string UTF-8.
  if (section.empty() || section.back() != '\0' || !IsUtf8(section)) return false;
  const char* const start = section.data();
  const std::string_view code = StringAt(start);
  if (code.empty() || code.size() > kMaxLanguageCodeBytes) return false;
  for (char c : code)
    if (!IsCodeCharacter(c)) return false;
  // The direction and the name follow the code, inside the section.
  if (code.size() + 1 == section.size()) return false;
  const std::string_view direction = StringAt(start + code.size() + 1);
  if (direction != "ltr" && direction != "rtl") return false;
  const std::size_t name = code.size() + direction.size() + 2;
  return name < section.size() && section[name] != '\0';
}

bool TranslationBlock::Check() {
  count = 0;
  if (data == nullptr || size < 8 || std::memcmp(data, kTranslationBlockTag, 4) != 0) return false;
  const uint32_t languages = U32(data + 4);
  if (languages == 0 || languages > kMaxLanguages || languages * kLanguageEntryBytes > size - 8) return false;
  for (uint32_t k = 0; k < languages; ++k) {
    const char* entry = data + 8 + k * kLanguageEntryBytes;
    for (int part = 0; part < 16; part += 8) {
      const uint32_t offset = U32(entry + part), length = U32(entry + part + 4);
      if (offset > size || length > size - offset) return false;
    }
    if (!IsLanguageSection(Section(k))) return false;
    const std::string_view licence = Licence(k);
    if (licence.find('\0') != std::string_view::npos || !IsUtf8(licence)) return false;
  }
  count = languages;
  return true;
}

std::string_view TranslationBlock::Section(uint32_t k) const {
  const char* entry = data + 8 + k * kLanguageEntryBytes;
  return {data + U32(entry), U32(entry + 4)};
}

std::string_view TranslationBlock::Licence(uint32_t k) const {
  const char* entry = data + 8 + k * kLanguageEntryBytes;
  return {data + U32(entry + 8), U32(entry + 12)};
}

uint16_t TranslationBlock::WindowsId(uint32_t k, int slot) const {
  const char* at = data + 8 + k * kLanguageEntryBytes + 16 + 2 * slot;
  return uint16_t(uint8_t(at[0]) | uint8_t(at[1]) << 8);
}

int TranslationBlock::Find(std::string_view code, uint16_t id) const {
  for (int primary = 0; primary < 2; ++primary) {
    for (uint32_t k = 0; k < count; ++k) {
      if (!code.empty()) {
        // The code as it stands, in any letter case.
        const std::string_view own = StringAt(Section(k).data());
        std::size_t i = 0;
        while (i < code.size() && i < own.size() && Lower(own[i]) == Lower(code[i])) ++i;
        if (i == code.size() && i == own.size()) return int(k);
        continue;
      }
      for (int slot = 0; slot < 4; ++slot) {
        // A primary language is the identifier's low ten bits; the first identifier stands for it.
        const uint16_t own = WindowsId(k, slot);
        if (own != 0 && (primary ? slot == 0 && ((own ^ id) & 0x3FF) == 0 : own == id)) return int(k);
      }
    }
  }
  return -1;
}

bool ParseTranslationsValue(std::string_view value, uint32_t& offset, uint32_t& length) {
  const std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return false;
  uint32_t first = 0, second = 0;
  // A block holds at least its tag and count; the second number then ends the value.
  if (!ParseExtensionNumber(value.substr(0, space), 0x7FFFFFFF, first) ||
      !ParseExtensionNumber(value.substr(space + 1), kMaxTranslationBlockBytes, second) || second < 8)
    return false;
  offset = first;
  length = second;
  return true;
}

bool UnpackTranslationBlock(const char* stored, uint32_t size, TranslationBlock& block) {
  block = TranslationBlock{};
  const bool packed = size >= kPackedTranslationHeaderBytes && std::memcmp(stored, kPackedTranslationBlockTag, 4) == 0;
  // The decoded length is bounded before anything is allocated for it.
  const uint32_t length = packed ? U32(stored + 4) : size;
  if (length < 8 || length > kMaxTranslationBlockBytes) return false;
  char* data = static_cast<char*>(std::malloc(length));
  if (data == nullptr) return false;
  bool whole = true;
  if (packed) {
    const auto* stream = reinterpret_cast<const uint8_t*>(stored + kPackedTranslationHeaderBytes);
    whole = DecodeLzma(stream, size - kPackedTranslationHeaderBytes, reinterpret_cast<uint8_t*>(data), length,
                       kLzmaProperties) &&
            ComputeCrc32(reinterpret_cast<const uint8_t*>(data), length) == U32(stored + 8);
  } else {
    std::memcpy(data, stored, length);
  }
  block.data = data;
  block.size = length;
  // A decoded block is a "KLNG" block: Check refuses another "KLNZ" inside.
  if (whole && block.Check()) return true;
  std::free(data);
  block = TranslationBlock{};
  return false;
}

bool ReadTranslationBlock(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd, std::string_view value,
                          TranslationBlock& block) {
  block = TranslationBlock{};
  uint32_t offset = 0, length = 0;
  if (!ParseTranslationsValue(value, offset, length)) return false;
  const int64_t dataStart = int64_t(int32_t(info.ArchiveOffset)) + int64_t(sizeof(TArchiveHeader));
  const int64_t recordStart = packageEnd - int64_t(sizeof(TInstallInfo));
  if (int64_t(offset) < dataStart || int64_t(offset) + int64_t(length) > recordStart) return false;
  char* stored = static_cast<char*>(std::malloc(length));
  int32_t count = int32_t(length);
  const bool read = stored != nullptr && ReadBlockAt(file, stored, count, offset) == int32_t(length);
  const bool taken = read && UnpackTranslationBlock(stored, length, block);
  std::free(stored);
  return taken;
}

}  // namespace kestrin
