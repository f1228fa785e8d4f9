#include "wizard/language_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

constexpr int kFirstLanguageChoice = 100;  // the dialog's identifier of the first language

}  // namespace

// The system's task dialog, with one choice per language, each by its own name. Where the system
// has none (before Windows Vista) the language stays as chosen.
[[gnu::noinline]] bool AskForLanguage(LanguageChoice& language) {
  const TranslationBlock& block = language.Languages();
  if (!language.Asks() || block.count < 2) return true;
  using Dialog = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  const auto dialog = reinterpret_cast<Dialog>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
  if (dialog == nullptr) return true;
  // The dialog's texts are made once in a run: they are not freed.
  const auto wide = [](const char* text) { return (new WideText(text))->c_str(); };
  TASKDIALOG_BUTTON choices[kMaxLanguages];
  for (uint32_t k = 0; k < block.count; ++k) {
    const char* code = block.Section(k).data();
    const char* direction = code + std::strlen(code) + 1;
    choices[k] = {int(kFirstLanguageChoice + k), wide(direction + std::strlen(direction) + 1)};
  }
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof config;
  config.dwFlags = LanguageIsRightToLeft() ? TDF_RTL_LAYOUT : 0;
  config.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = wide(UiText(language_caption));
  config.pszMainInstruction = wide(UiText(language_text));
  config.cRadioButtons = block.count;
  config.pRadioButtons = choices;
  config.nDefaultRadioButton = kFirstLanguageChoice + language.InUse();
  int button = 0, choice = 0;
  if (dialog(&config, &button, &choice, nullptr) != S_OK || button != IDOK) return false;
  language.Speak(uint32_t(choice - kFirstLanguageChoice));
  return true;
}

}  // namespace kestrin
