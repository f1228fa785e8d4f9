#include "run/language_choice.h"

#include <windows.h>

#include "package/ui_texts.h"

namespace kestrin {

void LanguageChoice::Speak(uint32_t k) {
  chosen_ = int(k);
  UseLanguage(block_.Section(k));
}

bool LanguageChoice::Choose(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd,
                            const InstallTexts& texts, const std::string& code) {
  ask_ = texts.Text[InstallTexts::kAskLanguage] == "yes";
  // Every language of the block is checked before any is used; a block not well made is none.
  ReadTranslationBlock(file, info, packageEnd, texts.Text[InstallTexts::kTranslations], block_);
  // Without translations the program speaks English only.
  if (block_.data == nullptr) return code.empty() || code == "en";
  const int k = block_.Find(code, code.empty() ? GetUserDefaultUILanguage() : 0);
  Speak(k < 0 ? 0 : uint32_t(k));
  return k >= 0;
}

std::string_view LanguageChoice::Licence() const {
  return chosen_ < 0 ? std::string_view() : block_.Licence(uint32_t(chosen_));
}

}  // namespace kestrin
