// Texts fuzz target. Input: a language's section as a package or the installation record carries
// it, of any number of texts. It is taken exactly when it is a language's section, and then every
// text id, the English-only ones too, gives the section's text (for the first of the translated
// texts it holds) or this build's own English, read from inside the section or the built-in table;
// the record's form of the section reads back as the same texts.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "package/builtin_texts.h"
#include "package/messages.h"
#include "package/translations.h"
#include "package/ui_texts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kestrin::fuzz::Require;

constexpr int kLastId = kestrin::not_closed_silently;

std::vector<std::string_view> Strings(std::string_view section) {
  std::vector<std::string_view> strings;
  std::size_t start = 0;
  for (std::size_t k = 0; k < section.size(); ++k)
    if (section[k] == '\0') strings.push_back(section.substr(start, k - start)), start = k + 1;
  return strings;
}

bool Inside(const char* text, std::size_t bytes, const char* start, std::size_t size) {
  return text >= start && bytes <= size && std::size_t(text - start) <= size - bytes;
}

void CheckTexts(std::string_view section, const std::vector<std::string_view>& strings) {
  const char* english = kestrin::EnglishTexts();
  for (int id = 0; id <= kLastId; ++id) {
    const char* text = kestrin::UiText(kestrin::TextId(id));
    const std::size_t length = std::strlen(text);
    if (id < kestrin::kTextCount && std::size_t(id) + 3 < strings.size()) {
      Require(Inside(text, length + 1, section.data(), section.size()), "a text of the section is read from outside it");
      Require(std::string_view(text, length) == strings[std::size_t(id) + 3], "a text is not the section's own");
    } else {
      const char* own = english;
      for (int k = 0; k < id; ++k) own += std::strlen(own) + 1;
      Require(text == own, "text " + std::to_string(id) + " is neither the section's nor this build's English");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string section(reinterpret_cast<const char*>(data), size);  // its own copy: reads past it are caught
  static const std::string kEnglish("en\0ltr\0English\0", 15);
  Require(kestrin::UseLanguage(kEnglish), "cannot speak English");
  const bool taken = kestrin::UseLanguage(section);
  Require(taken == kestrin::IsLanguageSection(section), "a section is taken or refused against the check");
  if (!taken) {
    Require(kestrin::LanguageSection().data() == kEnglish.data(), "a refused section changed the language");
    CheckTexts(kEnglish, Strings(kEnglish));
    return 0;
  }
  const std::vector<std::string_view> strings = Strings(section);
  Require(strings.size() >= 3, "a section of fewer than three strings was taken");
  Require(kestrin::LanguageIsRightToLeft() == (strings[1] == "rtl"), "the direction is not the section's");
  CheckTexts(section, strings);
  // The installation record's form, taken back, gives the same texts (a record holds no
  // separator of its own, so a section with one is not recorded).
  if (section.find(kestrin::kRecordSeparator) != std::string::npos) return 0;
  const std::string recorded = kestrin::RecordedLanguage();
  Require(kestrin::UseLanguage(kEnglish), "cannot speak English");
  kestrin::UseRecordedLanguage(recorded);
  const std::string_view back = kestrin::LanguageSection();
  Require(back == section, "the recorded language reads back as another section");
  CheckTexts(back, Strings(back));
  Require(kestrin::UseLanguage(kEnglish), "cannot speak English");
  return 0;
}
