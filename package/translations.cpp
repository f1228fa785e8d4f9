#include "package/translations.h"

#include <cstdlib>
#include <cstring>

namespace kestrin {

namespace {

uint32_t U32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);  // little-endian, as every record is read
  return value;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

}  // namespace

bool TranslationBlock::Check() {
  if (size < 8 || U32(data) != uint32_t('K' | 'L' << 8 | 'N' << 16 | 'G' << 24)) return false;  // kTranslationBlockTag
  count = U32(data + 4);
  if (count == 0 || count > kMaxLanguages || count * kLanguageEntryBytes > size - 8) return false;
  for (uint32_t k = 0; k < count; ++k) {
    const char* entry = data + 8 + k * kLanguageEntryBytes;
    for (int part = 0; part < 16; part += 8) {
      const uint32_t offset = U32(entry + part), length = U32(entry + part + 4);
      if (offset > size || length > size - offset) return false;
    }
    // A section is ended by a NUL, so that no walk through it runs past its end.
    const std::string_view section = Section(k);
    if (section.empty() || section.back() != '\0') return false;
  }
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
        const char* own = Section(k).data();
        std::size_t i = 0;
        while (i < code.size() && Lower(own[i]) == Lower(code[i])) ++i;
        if (i == code.size() && own[i] == '\0') return int(k);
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

bool ParseTranslationsValue(const std::string& value, uint32_t& offset, uint32_t& length) {
  // Two decimal numbers and one blank. A second number without digits reads as 0: a block that
  // short is refused as not made (Check).
  const char* text = value.c_str();
  char* end = nullptr;
  if (*text < '0' || *text > '9') return false;
  offset = uint32_t(std::strtoul(text, &end, 10));
  if (*end != ' ') return false;
  length = uint32_t(std::strtoul(end + 1, &end, 10));
  return *end == '\0' && offset < 0x80000000u;
}

}  // namespace kestrin
