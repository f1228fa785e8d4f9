// The language data of a package, checked whole before any of it is used: the translations
// block and its sections, the extension record's numbers (the place of the block), and the texts
// a section gives, also one recorded by a newer Kestrin with more texts than this build knows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "package/extension_record.h"
#include "package/messages.h"
#include "package/translations.h"
#include "package/ui_texts.h"

namespace kestrin {
namespace {

using namespace std::string_literals;

// The English text of id, as the table holds it.
std::string English(int id) {
  const char* text = kEnglishTexts;
  for (int k = 0; k < id; ++k) text += std::strlen(text) + 1;
  return text;
}

// A section of code, direction and name, then count texts "T0", "T1", ...
std::string Section(int count, const std::string& head = "xx\0ltr\0Name\0"s) {
  std::string section = head;
  for (int k = 0; k < count; ++k) section += "T" + std::to_string(k) + '\0';
  return section;
}

// A block of one language: the section, no licence of its own.
std::string Block(const std::string& section, const std::string& licence = "") {
  std::string block = "KLNG"s + std::string(4 + 24, '\0');
  block[4] = 1;
  const auto put = [&](std::size_t at, std::size_t value) {
    for (int k = 0; k < 4; ++k) block[at + k] = char(uint8_t(value >> (8 * k)));
  };
  put(8, block.size());
  put(12, section.size());
  block += section;
  put(16, licence.empty() ? 0 : block.size());
  put(20, licence.size());
  return block + licence;
}

// The section in use points into the test's strings: put English back before they go.
class LanguageData : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(UseLanguage(kEnglish)); }
  static inline const std::string kEnglish = "en\0ltr\0English\0"s;
};

TEST_F(LanguageData, SectionsAreCheckedWholeBeforeAnyIsTaken) {
  const struct {
    const char* what;
    std::string section;
    bool taken;
  } cases[] = {
      {"code, direction, name and texts", Section(3), true},
      {"code, direction and name only", Section(0), true},
      {"right to left", Section(1, "ar\0rtl\0Arabic\0"s), true},
      {"a code with a region", Section(1, "pt-BR\0ltr\0Portugu\xC3\xAAs\0"s), true},
      {"two strings", "xx\0ltr\0"s, false},
      {"one string", "xx\0"s, false},
      {"nothing", "", false},
      {"not ended by a NUL", "xx\0ltr\0Name"s, false},
      {"an empty code", Section(1, "\0ltr\0Name\0"s), false},
      {"a code with a blank", Section(1, "x x\0ltr\0Name\0"s), false},
      {"a code of 33 letters", Section(1, std::string(33, 'a') + "\0ltr\0Name\0"s), false},
      {"a direction other than ltr and rtl", Section(1, "xx\0rtl2\0Name\0"s), false},
      {"an empty direction", Section(1, "xx\0\0Name\0"s), false},
      {"an empty name", Section(1, "xx\0ltr\0\0"s), false},
      {"a text that is not UTF-8", Section(0) + "\xC3(\0"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsLanguageSection(c.section), c.taken);
    // The block check and the program take exactly the same sections.
    const std::string block = Block(c.section);
    TranslationBlock parsed{block.data(), uint32_t(block.size())};
    EXPECT_EQ(parsed.Check(), c.taken);
    EXPECT_EQ(parsed.count, c.taken ? 1u : 0u);
    // A section refused leaves the language in use as it was.
    const std::string before = Section(1, "yy\0ltr\0Before\0"s);
    ASSERT_TRUE(UseLanguage(before));
    EXPECT_EQ(UseLanguage(c.section), c.taken);
    EXPECT_EQ(LanguageSection().substr(0, 3), c.taken ? c.section.substr(0, 3) : "yy\0"s);
    ASSERT_TRUE(UseLanguage(kEnglish));
  }
  // Licences are UTF-8 without a NUL, as the package's own.
  for (const std::string& licence : {"Lizenz\r\n"s, "Li\0zenz"s, "\xFF"s}) {
    const std::string block = Block(Section(1), licence);
    EXPECT_EQ((TranslationBlock{block.data(), uint32_t(block.size())}.Check()), licence == "Lizenz\r\n");
  }
}

TEST_F(LanguageData, CodesAreFoundOnlyWhole) {
  const std::string block = Block(Section(1, "pt-BR\0ltr\0Portugues\0"s));
  TranslationBlock parsed{block.data(), uint32_t(block.size())};
  ASSERT_TRUE(parsed.Check());
  EXPECT_EQ(parsed.Find("PT-br", 0), 0);
  for (const std::string& code : {"pt"s, "pt-BR-x"s, "pt-BR\0"s, "pt-BR\0ltr"s}) EXPECT_EQ(parsed.Find(code, 0), -1) << code;
}

TEST_F(LanguageData, TranslationsValueIsReadStrictly) {
  uint32_t offset = 0, length = 0;
  const struct {
    const char* value;
    uint32_t offset, length;  // 0, 0: refused
  } cases[] = {
      {"4096 200", 4096, 200},
      {"0 8", 0, 8},
      {"2147483647 67108864", 2147483647u, 67108864u},
      // Each of these was taken by strtoul, some differently by 32-bit and 64-bit programs.
      {"4096 -1", 0, 0},
      {"4096 +200", 0, 0},
      {"4096  200", 0, 0},
      {"99999999999 200", 0, 0},
      {"4294967296 200", 0, 0},
      {"2147483648 200", 0, 0},
      {"04096 200", 0, 0},
      {"4096 0200", 0, 0},
      {"4096 200 ", 0, 0},
      {" 4096 200", 0, 0},
      {"4096\t200", 0, 0},
      {"4096 200\n", 0, 0},
      {"4096 67108865", 0, 0},
      {"4096 7", 0, 0},
      {"4096", 0, 0},
      {"", 0, 0},
      {"0x10 200", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const bool taken = ParseTranslationsValue(c.value, offset, length);
    EXPECT_EQ(taken, c.length != 0);
    if (!taken) continue;
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(std::to_string(offset) + " " + std::to_string(length), c.value);
  }
  uint32_t value = 99;
  for (const char* refused : {"", "-0", "00", "6", "10", "1 ", "٣"}) EXPECT_FALSE(ParseExtensionNumber(refused, 5, value)) << refused;
  EXPECT_TRUE(ParseExtensionNumber("5", 5, value));
  EXPECT_EQ(value, 5u);
  EXPECT_TRUE(ParseExtensionNumber("4294967295", UINT32_MAX, value));
  EXPECT_EQ(value, UINT32_MAX);
  EXPECT_FALSE(ParseExtensionNumber("4294967296", UINT32_MAX, value));
}

// Every text id gives this build's own text or the section's: a section of a newer Kestrin, with
// more texts than this build knows, never lends its extra texts to the English-only ones.
TEST_F(LanguageData, EveryTextIsTheSectionsOrThisBuildsWhateverTheCount) {
  const int lastId = int(TextId(not_closed_silently));
  for (int count : {0, 1, int(kTextCount) - 1, int(kTextCount), int(kTextCount) + 1, int(kTextCount) + 40}) {
    SCOPED_TRACE(count);
    const std::string section = Section(count);
    ASSERT_TRUE(UseLanguage(section));
    for (int id = 0; id <= lastId; ++id) {
      const bool own = id < int(kTextCount) && id < count;
      EXPECT_EQ(UiText(TextId(id)), own ? "T" + std::to_string(id) : English(id)) << id;
    }
    // The same through the installation record's form of it.
    const std::string recorded = RecordedLanguage();
    ASSERT_TRUE(UseLanguage(kEnglish));
    UseRecordedLanguage(recorded);
    EXPECT_EQ(UiText(switches_help), English(switches_help));
    EXPECT_EQ(UiText(TextId(0)), count > 0 ? "T0" : English(0));
    ASSERT_TRUE(UseLanguage(kEnglish));
  }
  // A recorded text that is no language's section keeps English.
  UseRecordedLanguage("xx\x1Eltr\x1E");
  EXPECT_EQ(LanguageSection(), kEnglish);
}

}  // namespace
}  // namespace kestrin
