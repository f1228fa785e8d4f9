#include "wizard/languages.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "package/file_access.h"
#include "package/translations.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

// The package's translations, read once; data stays null without them. They live as long as the
// program, since the texts in use lie in them.
TranslationBlock Block;
bool gAsk = false;
constexpr int kFirstLanguageChoice = 100;  // the dialog's identifier of the first language
int gChosen = -1;

void Take(int k) {
  gChosen = k;
  UseLanguage(Block.Section(uint32_t(k)));
}

}  // namespace

bool ChooseLanguage(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd, const InstallTexts& texts,
                    const std::string& code) {
  gAsk = texts.Text[InstallTexts::kAskLanguage] == "yes";
  // Every language of the block is checked before any is used; a block not well made is none.
  ReadTranslationBlock(file, info, packageEnd, texts.Text[InstallTexts::kTranslations], Block);
  // Without translations the program speaks English only.
  if (Block.data == nullptr) return code.empty() || code == "en";
  const int k = Block.Find(code, code.empty() ? GetUserDefaultUILanguage() : 0);
  Take(k < 0 ? 0 : k);
  return k >= 0;
}

// The system's task dialog, with one choice per language, each by its own name. Where the system
// has none (before Windows Vista) the language stays as chosen.
[[gnu::noinline]] bool AskForLanguage() {
  if (!gAsk || Block.count < 2) return true;
  using Dialog = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  const auto dialog = reinterpret_cast<Dialog>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
  if (dialog == nullptr) return true;
  // The dialog's texts are made once in a run: they are not freed.
  const auto wide = [](const char* text) { return (new WideText(text))->c_str(); };
  TASKDIALOG_BUTTON choices[kMaxLanguages];
  for (uint32_t k = 0; k < Block.count; ++k) {
    const char* code = Block.Section(k).data();
    const char* direction = code + std::strlen(code) + 1;
    choices[k] = {int(kFirstLanguageChoice + k), wide(direction + std::strlen(direction) + 1)};
  }
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof config;
  config.dwFlags = LanguageIsRightToLeft() ? TDF_RTL_LAYOUT : 0;
  config.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = wide(UiText(language_caption));
  config.pszMainInstruction = wide(UiText(language_text));
  config.cRadioButtons = Block.count;
  config.pRadioButtons = choices;
  config.nDefaultRadioButton = kFirstLanguageChoice + gChosen;
  int button = 0, choice = 0;
  if (dialog(&config, &button, &choice, nullptr) != S_OK || button != IDOK) return false;
  Take(choice - kFirstLanguageChoice);
  return true;
}

std::string_view LanguageLicence() { return gChosen < 0 ? std::string_view() : Block.Licence(uint32_t(gChosen)); }

}  // namespace kestrin
