// Translations fuzz target. Input: the value of the key "translations" up to a line feed, then a
// translations block as a package carries it, "KLNG" as it stands or "KLNZ" compressed. A value
// is taken only as "<offset> <length>" that formats back to itself, inside its bounds. A stored
// block is taken (UnpackTranslationBlock) only as a well-made block: a "KLNG" block exactly as it
// stands, a "KLNZ" block as the bytes its stream decodes to, of the length it states (within the
// bound) and with the CRC-32 it states; what is taken passes the block check. A block the check
// takes has every language's section and licence inside it, each section a language's section
// (code, direction, name: at least three strings, ended by a NUL) and each licence UTF-8 without
// a NUL; looking a language up by its code finds the first language of that code; and a section
// the program takes gives every text from inside the section (the n-th string after code,
// direction and name) or, where the section has fewer texts, the English one, so that no text is
// read from outside.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package/crc32.h"
#include "package/messages.h"
#include "package/package_text.h"
#include "package/translations.h"
#include "package/ui_texts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kestrin::fuzz::Require;

bool Inside(const char* p, std::size_t n, const char* start, std::size_t size) {
  return p >= start && n <= size && std::size_t(p - start) <= size - n;
}

// The NUL-ended strings of a section, in order.
std::vector<std::string_view> Strings(std::string_view section) {
  std::vector<std::string_view> strings;
  std::size_t start = 0;
  for (std::size_t k = 0; k < section.size(); ++k)
    if (section[k] == '\0') strings.push_back(section.substr(start, k - start)), start = k + 1;
  return strings;
}

// Codes are compared without regard to the letter case of A-Z.
bool SameCode(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (lower(a[k]) != lower(b[k])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = std::min(input.find('\n'), size);
  const std::string_view value = input.substr(0, feed);
  uint32_t offset = 0, length = 0;
  if (kestrin::ParseTranslationsValue(value, offset, length)) {
    Require(std::to_string(offset) + " " + std::to_string(length) == value, "a value reads back as other text");
    Require(offset < 0x80000000u && length >= 8 && length <= kestrin::kMaxTranslationBlockBytes, "a value out of bounds");
  }
  data += std::min(feed + 1, size);
  size -= std::min(feed + 1, size);
  if (size > UINT32_MAX) return 0;
  const std::vector<char> stored(data, data + size);  // a block of its own, so reads past it are caught
  kestrin::TranslationBlock block;
  if (!kestrin::UnpackTranslationBlock(stored.data(), uint32_t(size), block)) {
    Require(block.data == nullptr && block.count == 0, "a block refused is left in use");
    return 0;
  }
  // The unpacked block is memory of exactly its size (std::malloc), so reads past it are caught too.
  const std::unique_ptr<char, void (*)(void*)> owned(const_cast<char*>(block.data), std::free);
  const std::string_view bytes(block.data, block.size);
  const auto U32 = [](const char* at) {
    return uint32_t(uint8_t(at[0]) | uint8_t(at[1]) << 8 | uint8_t(at[2]) << 16 | uint32_t(uint8_t(at[3])) << 24);
  };
  if (std::memcmp(stored.data(), kestrin::kPackedTranslationBlockTag, 4) == 0) {
    Require(size >= kestrin::kPackedTranslationHeaderBytes + 5, "a compressed block without a whole stream was taken");
    Require(block.size == U32(stored.data() + 4) && block.size <= kestrin::kMaxTranslationBlockBytes,
            "a compressed block decoded to another length than it states");
    Require(kestrin::ComputeCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == U32(stored.data() + 8),
            "a compressed block was taken with another CRC-32 than it states");
  } else {
    Require(bytes == std::string_view(stored.data(), stored.size()),
            "a block taken as it stands is not the same bytes");
  }
  Require(std::memcmp(bytes.data(), kestrin::kTranslationBlockTag, 4) == 0, "a block taken is no \"KLNG\" block");
  Require(block.Check(), "a block taken fails the block check");
  Require(block.count >= 1 && block.count <= kestrin::kMaxLanguages, "a language count out of range was taken");
  for (uint32_t k = 0; k < block.count; ++k) {
    const std::string_view section = block.Section(k), licence = block.Licence(k);
    Require(Inside(section.data(), section.size(), bytes.data(), bytes.size()), "a section lies outside the block");
    Require(Inside(licence.data(), licence.size(), bytes.data(), bytes.size()), "a licence lies outside the block");
    Require(!section.empty() && section.back() == '\0', "a section taken is not ended by a NUL");
    Require(kestrin::IsLanguageSection(section), "a section taken is not a language's section");
    Require(licence.find('\0') == std::string_view::npos && kestrin::IsUtf8(licence), "a licence taken is not UTF-8");

    const std::vector<std::string_view> strings = Strings(section);
    Require(strings.size() >= 3 && !strings[0].empty() && (strings[1] == "ltr" || strings[1] == "rtl") &&
                !strings[2].empty(),
            "a section of fewer than three strings, or without code, direction or name, was taken");
    // Looking the code up finds this language or an earlier one of the same code (an empty code
    // asks for the language of a Windows identifier instead).
    if (!strings[0].empty()) {
      const int found = block.Find(strings[0], 0);
      Require(found >= 0 && found <= int(k), "a language is not found by its own code");
      Require(SameCode(Strings(block.Section(uint32_t(found)))[0], strings[0]), "a code finds another language");
    }

    Require(kestrin::UseLanguage(section), "a section the block check took is refused");
    Require(kestrin::LanguageIsRightToLeft() == (!strings[1].empty() && strings[1][0] == 'r'),
            "the direction is not the section's");
    for (int id = 0; id <= kestrin::not_closed_silently; ++id) {
      const char* text = kestrin::UiText(kestrin::TextId(id));
      const std::size_t length = std::strlen(text);
      if (id < kestrin::kTextCount && std::size_t(id) + 3 < strings.size()) {
        Require(std::string_view(text, length) == strings[id + 3], "a text is not the section's own");
      } else {
        Require(Inside(text, length + 1, kestrin::kEnglishTexts, sizeof kestrin::kEnglishTexts),
                "a text the section lacks is not English");
      }
    }
  }
  // Back to English for the next input: a section with no texts.
  static const char kEnglish[] = "en\0ltr\0English";
  Require(kestrin::UseLanguage(std::string_view(kEnglish, sizeof kEnglish)), "cannot go back to English");
  return 0;
}
