#include "run/language_choice.h"

#include <windows.h>

#include "package/ui_texts.h"

namespace kestrin {

namespace {

// The package's translations, read once; data stays null without them. They live as long as the
// program, since the texts in use lie in them.
TranslationBlock Block;
bool gAsk = false;
int gChosen = -1;

}  // namespace

void SpeakLanguage(uint32_t k) {
  gChosen = int(k);
  UseLanguage(Block.Section(k));
}

bool ChooseLanguage(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd, const InstallTexts& texts,
                    const std::string& code) {
  gAsk = texts.Text[InstallTexts::kAskLanguage] == "yes";
  // Every language of the block is checked before any is used; a block not well made is none.
  ReadTranslationBlock(file, info, packageEnd, texts.Text[InstallTexts::kTranslations], Block);
  // Without translations the program speaks English only.
  if (Block.data == nullptr) return code.empty() || code == "en";
  const int k = Block.Find(code, code.empty() ? GetUserDefaultUILanguage() : 0);
  SpeakLanguage(k < 0 ? 0 : uint32_t(k));
  return k >= 0;
}

const TranslationBlock& PackageLanguages() { return Block; }
bool PackageAsksLanguage() { return gAsk; }
int LanguageInUse() { return gChosen; }

std::string_view LanguageLicence() { return gChosen < 0 ? std::string_view() : Block.Licence(uint32_t(gChosen)); }

}  // namespace kestrin
