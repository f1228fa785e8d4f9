// The translation files, the translations block the package carries and the texts the setup
// program takes from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/crc32.h"
#include "package/translations.h"
#include "package/ui_texts.h"
#include "tests/tools/tool_test_support.h"
#include "tools/encoder/lzma_encoder.h"
#include "tools/project_file.h"
#include "tools/translation_file.h"

namespace kestrin::test {
namespace {

// The texts in use point into the section last taken: a test that takes one of its own puts
// English back before the section goes.
void UseEnglish() {
  static const std::string english = MakeLanguageSection(BuiltInTranslation("en"));
  ASSERT_TRUE(UseLanguage(english));
}

// Every built-in language reads back complete, English exactly as the setup program's own table,
// and each one's access keys and placeholders stand as English's (ReadTranslation checks both).
TEST(Translations, BuiltInFilesAreCompleteAndEnglishIsTheTable) {
  ASSERT_GE(kBuiltInLanguageCount, 18u);
  for (std::size_t k = 0; k < kBuiltInLanguageCount; ++k) {
    SCOPED_TRACE(kBuiltInLanguages[k].Code);
    const Translation translation = BuiltInTranslation(kBuiltInLanguages[k].Code);
    EXPECT_FALSE(translation.Name.empty());
    EXPECT_FALSE(translation.WindowsIds.empty());
    EXPECT_EQ(translation.RightToLeft, std::string(translation.Code) == "ar" || std::string(translation.Code) == "he");
  }
  const Translation english = BuiltInTranslation("en");
  for (int id = 0; id < kTextCount; ++id) {
    EXPECT_EQ(*english.Texts[id], EnglishText(TextId(id))) << kTextKeys[id];
    // A file writes a line break as \n, so no text may hold those two characters themselves.
    EXPECT_EQ(EnglishText(TextId(id)).find("\\n"), std::string::npos) << kTextKeys[id];
  }
}

std::string Complete(const std::string& replace, const std::string& with) {
  std::string file = "language.name = Test\nlanguage.direction = ltr\nlanguage.windows_ids = 0407\n";
  for (int id = 0; id < kTextCount; ++id) {
    std::string line = std::string(kTextKeys[id]) + " = " + std::string(EnglishText(TextId(id)));
    for (std::size_t at; (at = line.find('\n')) != std::string::npos;) line.replace(at, 1, "\\n");
    if (kTextKeys[id] == replace) {
      if (with.empty()) continue;  // the key left out
      line = with;
    }
    file += line + "\n";
  }
  return file;
}

TEST(Translations, RefusesWhatTheSetupCouldNotShowNamingFileLineAndKey) {
  const int welcomeLine = 4 + welcome_title;  // the three language lines come first
  const struct {
    std::string Content;
    bool CompleteFile;
    std::string Message;
  } cases[] = {
      {Complete("welcome_title", ""), true, "t.txt:" + std::to_string(4 + kTextCount - 1) + ": welcome_title: missing"},
      {Complete("welcome_title", "welcome_titel = Willkommen bei %1!"), true,
       "t.txt:" + std::to_string(welcomeLine) + ": welcome_titel: an unknown key"},
      {Complete("welcome_title", "welcome_title = Willkommen!"), true,
       "t.txt:" + std::to_string(welcomeLine) + ": welcome_title: the placeholders (none) are not English's (%1)"},
      {Complete("other_product", "other_product = %1 %2 %2"), true, "other_product: the placeholders (%1%2%2) are not English's (%1%2%3)"},
      {Complete("button_next", "button_next = Weiter  >"), true, "t.txt:4: button_next: no access key (&)"},
      {Complete("button_next", "button_next ="), true, "t.txt:4: button_next: an empty text"},
      {"button_next = &Weiter\nbutton_next = &Vor\n", false, "t.txt:2: button_next: stands twice (first on line 1)"},
      {"language.direction = up\n", false, "t.txt:1: language.direction: \"up\" is neither ltr nor rtl"},
      {"language.windows_ids = 40G\n", false, "t.txt:1: language.windows_ids: \"40G\" is no Windows language identifier"},
      {"just words\n", false, "t.txt:1: just words: a line that is not key = text"},
      {"welcome_title = \xFF%1\n", false, "t.txt: not UTF-8 text"},
  };
  for (const auto& c : cases) {
    Translation into;
    try {
      ReadTranslation(c.Content, "t.txt", c.CompleteFile, into);
      ADD_FAILURE() << "accepted, expected: " << c.Message;
    } catch (const ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what() << "\nexpected: " << c.Message;
    }
  }
  // Placeholders in another order, a line break and comments are all fine.
  Translation fine;
  ReadTranslation("# note\n\nother_product = %3: %2 / %1\nno_valid_folder = A\\nB\n", "t.txt", false, fine);
  EXPECT_EQ(*fine.Texts[other_product], "%3: %2 / %1");
  EXPECT_EQ(*fine.Texts[no_valid_folder], "A\nB");
}

// The block as the setup program reads it: the entries, the choice by /LANG= code and by the
// Windows language identifier, and a section's texts in use.
TEST(Translations, BlockChoosesTheLanguageAndItsTextsReadBack) {
  std::vector<PackedLanguage> languages;
  for (const char* code : {"en", "de", "pt-BR", "zh-CN", "zh-TW", "ar"}) languages.push_back({BuiltInTranslation(code), ""});
  languages[1].Licence = "Lizenz\r\n";
  std::string bytes = MakeTranslationBlock(languages);
  TranslationBlock block{bytes.data(), uint32_t(bytes.size())};
  ASSERT_TRUE(block.Check());
  ASSERT_EQ(block.count, 6u);
  EXPECT_EQ(block.Licence(1), "Lizenz\r\n");
  EXPECT_TRUE(block.Licence(0).empty());
  const struct {
    std::string Code;
    uint16_t Id;
    int Found;
  } choices[] = {
      {"de", 0, 1},       {"DE", 0, 1},       {"pt-br", 0, 2},    {"pt", 0, -1},     {"fr", 0, -1},
      {"", 0x0407, 1},    {"", 0x0807, 1},    {"", 0x0416, 2},    {"", 0x0816, 2},   {"", 0x0C04, 4},
      {"", 0x0804, 3},    {"", 0x1404, 4},    {"", 0x0C01, 5},    {"", 0x0409, 0},   {"", 0x0809, 0},
      {"", 0x040C, -1},   {"", 0x0000, -1},
  };
  for (const auto& c : choices) EXPECT_EQ(block.Find(c.Code, c.Id), c.Found) << c.Code << " " << std::hex << c.Id;

  // Damage that a reader must not follow: a count past the entries, a section past the block.
  std::string damaged = bytes;
  damaged[4] = 40;
  EXPECT_FALSE((TranslationBlock{damaged.data(), uint32_t(damaged.size())}.Check()));
  damaged = bytes;
  damaged[8 + 4] = char(0xFF);
  EXPECT_FALSE((TranslationBlock{damaged.data(), uint32_t(damaged.size())}.Check()));
  EXPECT_FALSE((TranslationBlock{bytes.data(), 7}.Check()));

  // German in use; the Arabic section says right to left.
  ASSERT_TRUE(UseLanguage(block.Section(1)));
  EXPECT_STREQ(UiText(button_next), "&Weiter  >");
  EXPECT_EQ(FormatText(installer_caption, "Beispiel"), "Beispiel Installation - Kestrin");
  EXPECT_FALSE(LanguageIsRightToLeft());
  // The record's form reads back as the same language.
  const std::string recorded = RecordedLanguage();
  EXPECT_EQ(recorded.find('\0'), std::string::npos);
  ASSERT_TRUE(UseLanguage(block.Section(5)));
  EXPECT_TRUE(LanguageIsRightToLeft());
  UseRecordedLanguage(recorded);
  EXPECT_STREQ(UiText(button_back), "<  &Zur\xC3\xBC" "ck");
  // A section with fewer texts (from an older setup program) shows English for the rest.
  const std::string older = std::string("xx\0ltr\0Old\0First\0", 17);
  ASSERT_TRUE(UseLanguage(older));
  EXPECT_STREQ(UiText(button_next), "First");
  EXPECT_STREQ(UiText(button_back), "<  &Back");
  EXPECT_FALSE(UseLanguage(std::string("xx\0ltr", 6)));
  EXPECT_STREQ(UiText(button_next), "First");
  // %1 to %3 filled in, any other % kept.
  EXPECT_EQ(FormatText(verifying, "50"), "Verifying installer: 50%");
  uint32_t offset = 0, length = 0;
  EXPECT_TRUE(ParseTranslationsValue("1234 5678", offset, length));
  EXPECT_EQ(offset, 1234u);
  EXPECT_EQ(length, 5678u);
  for (const char* bad : {"", "1234", " 1 2", "1 2x", "-1 2", "3000000000 1"})
    EXPECT_FALSE(ParseTranslationsValue(bad, offset, length)) << bad;
  UseEnglish();
}

// A section carries its texts up to the last one that differs from English: English as built in
// is its code, direction and name alone, and a reader shows English for every text left out.
TEST(Translations, SectionsLeaveOutTheirTrailingEnglishTexts) {
  EXPECT_EQ(MakeLanguageSection(BuiltInTranslation("en")), std::string("en\0ltr\0English\0", 15));
  const int last = kTextCount - 1;
  Translation german = BuiltInTranslation("de");
  const std::string full = MakeLanguageSection(german);
  german.Texts[last] = std::string(EnglishText(TextId(last)));
  german.Texts[0] = std::string(EnglishText(TextId(0)));  // one inside stays where it is
  const std::string shorter = MakeLanguageSection(german);
  const auto strings = [](const std::string& section) { return std::count(section.begin(), section.end(), '\0'); };
  EXPECT_EQ(strings(full), 3 + kTextCount);
  EXPECT_EQ(strings(shorter), 3 + kTextCount - 1) << "the last text is all that goes";
  ASSERT_TRUE(UseLanguage(shorter));
  EXPECT_EQ(UiText(TextId(last)), EnglishText(TextId(last)));
  EXPECT_EQ(UiText(TextId(0)), EnglishText(TextId(0)));
  EXPECT_STREQ(UiText(TextId(last - 1)), german.Texts[last - 1]->c_str());
  // A project's own English wording travels, with the texts up to it.
  Translation english = BuiltInTranslation("en");
  english.Texts[button_next] = "&Onwards";
  const std::string reworded = MakeLanguageSection(english);
  ASSERT_TRUE(UseLanguage(reworded));
  EXPECT_STREQ(UiText(button_next), "&Onwards");
  EXPECT_STREQ(UiText(button_back), "<  &Back");
  UseEnglish();
}

// The block as kestrin-pack stores it compressed: "KLNZ", the decoded length, its CRC-32, then
// the stream of payload.
std::string Packed(const std::string& payload, int lengthChange = 0, uint32_t crcChange = 0) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
  const std::vector<uint8_t> stream = EncodeLzmaStream(bytes, payload.size(), 1 << 16, false);
  std::string packed = "KLNZ";
  for (const uint32_t value : {uint32_t(payload.size() + lengthChange), ComputeCrc32(bytes, payload.size()) ^ crcChange})
    for (int k = 0; k < 4; ++k) packed += char(uint8_t(value >> (8 * k)));
  return packed.append(reinterpret_cast<const char*>(stream.data()), stream.size());
}

// A compressed block is taken only when its stream gives exactly the length it states, with the
// CRC-32 it states, and that is a well-made "KLNG" block; a stored "KLNG" block as it stands.
TEST(Translations, CompressedBlockIsTakenOnlyWholeAndWellMade) {
  std::vector<PackedLanguage> languages;
  for (const char* code : {"en", "de", "ja"}) languages.push_back({BuiltInTranslation(code), ""});
  languages[2].Licence = "\xE3\x83\xA9\xE3\x82\xA4\xE3\x82\xBB\xE3\x83\xB3\xE3\x82\xB9\r\n";
  const std::string block = MakeTranslationBlock(languages);
  std::string badCount = block;
  badCount[4] = 40;
  const std::string good = Packed(block);
  const struct {
    const char* what;
    std::string stored;
    bool taken;
  } cases[] = {
      {"compressed", good, true},
      {"as it stands", block, true},
      {"a CRC-32 that differs", Packed(block, 0, 1), false},
      {"a length one byte longer", Packed(block, 1), false},
      {"a length one byte shorter", Packed(block, -1), false},
      {"a length past the bound", Packed(block, int(kMaxTranslationBlockBytes)), false},
      {"a stream cut short", good.substr(0, good.size() - 1), false},
      {"the header alone", good.substr(0, kPackedTranslationHeaderBytes), false},
      {"a block not well made, its CRC-32 right", Packed(badCount), false},
      {"a compressed block inside", Packed(good), false},
      {"a block as it stands, not well made", badCount, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TranslationBlock taken;
    ASSERT_EQ(UnpackTranslationBlock(c.stored.data(), uint32_t(c.stored.size()), taken), c.taken);
    if (!c.taken) {
      EXPECT_EQ(taken.data, nullptr);
      continue;
    }
    EXPECT_EQ(std::string(taken.data, taken.size), block);
    EXPECT_EQ(taken.count, 3u);
    EXPECT_EQ(taken.Licence(2), languages[2].Licence);
    std::free(const_cast<char*>(taken.data));
  }
  // The built-in languages take about a third of their size compressed.
  EXPECT_LT(good.size() * 3, block.size());
}

class ProjectLanguages : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WriteText(root_ / "source" / "app.exe", "MZ");
    WriteText(root_ / "LICENSE.txt", "Licence\n");
    WriteText(root_ / "LIZENZ.txt", "Lizenz\n");
  }
  PackageInput Prepare(const std::string& extra) {
    WriteText(root_ / "kestrin.toml", "[product]\nname = \"Example\"\nmain_exe = \"app.exe\"\n" + extra +
                                          "\n[package]\nsource = \"source\"\n");
    return PreparePackage(LoadProject(root_ / "kestrin.toml"));
  }
};

TEST_F(ProjectLanguages, ChosenLanguagesOwnLicenceAndTexts) {
  WriteText(root_ / "texts-de.txt", "# Our own wording\nwelcome_title = Hallo, %1!\n");
  const PackageInput input = Prepare(
      "license_file = \"LICENSE.txt\"\nlanguages = [\"de\", \"ar\"]\nask_language = true\n"
      "[translations.de]\nlicense_file = \"LIZENZ.txt\"\nmessages = \"texts-de.txt\"\n");
  const std::string& bytes = input.Settings.Translations;
  TranslationBlock block{bytes.data(), uint32_t(bytes.size())};
  ASSERT_TRUE(block.Check());
  ASSERT_EQ(block.count, 3u);  // English first, always
  EXPECT_STREQ(block.Section(0).data(), "en");
  EXPECT_STREQ(block.Section(2).data(), "ar");
  EXPECT_EQ(block.Licence(1), "Lizenz\r\n");
  EXPECT_TRUE(input.Settings.AskLanguage);
  ASSERT_TRUE(UseLanguage(block.Section(1)));
  EXPECT_EQ(FormatText(welcome_title, "X"), "Hallo, X!");
  EXPECT_STREQ(UiText(button_next), "&Weiter  >");
  UseEnglish();

  // Every built-in language by default; none but English: no block.
  TranslationBlock all{nullptr, 0};
  const PackageInput byDefault = Prepare("");
  all = {byDefault.Settings.Translations.data(), uint32_t(byDefault.Settings.Translations.size())};
  ASSERT_TRUE(all.Check());
  EXPECT_EQ(all.count, kBuiltInLanguageCount);
  EXPECT_TRUE(Prepare("languages = []").Settings.Translations.empty());
}

TEST_F(ProjectLanguages, RefusesNamingTheFieldOrFileLineAndKey) {
  WriteText(root_ / "bad.txt", "welcome_title = Hallo, %1!\nwelcome_titel = Hallo!\n");
  const struct {
    std::string Extra;
    std::string Message;
  } cases[] = {
      {"languages = [\"xx\"]", "product.languages: \"xx\" is no built-in language"},
      {"languages = [\"de\", \"de\"]", "product.languages: \"de\" stands twice"},
      {"languages = [\"de\"]\n[translations.fr]\nmessages = \"bad.txt\"", "translations.fr: \"fr\" is not among product.languages"},
      {"languages = [\"de\"]\n[translations.de]\nmessages = \"bad.txt\"", "bad.txt:2: welcome_titel: an unknown key"},
      {"languages = [\"de\"]\n[translations.de]\nlicense_file = \"LIZENZ.txt\"",
       "translations.de.license_file: needs product.license_file"},
      {"languages = [\"de\"]\n[translations.de]\ncolour = \"red\"", "translations.de.colour: unknown field"},
  };
  for (const auto& c : cases) {
    try {
      Prepare(c.Extra);
      ADD_FAILURE() << "accepted, expected: " << c.Message;
    } catch (const ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what() << "\nexpected: " << c.Message;
    }
  }
}

}  // namespace
}  // namespace kestrin::test
