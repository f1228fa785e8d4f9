// The language the setup program speaks: chosen at start-up from the translations the package
// carries (package/translations.h) by the /LANG= switch or the user's own UI language, or, for the
// uninstaller, the one the installation record keeps. Asking the user is the wizard's
// (wizard/language_dialog.h). The setup run owns one (run/setup_run.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "package/file_access.h"
#include "package/package_text.h"
#include "package/records.h"
#include "package/translations.h"

namespace kestrin {

class LanguageChoice {
 public:
  // Reads the translations of the package in file, whose settings record is info (with texts its
  // texts) and which ends at packageEnd, and speaks the language of code (/LANG=) or, with code
  // empty, the user's UI language (its primary language when the exact one is missing), else
  // English. False when code names no language the package speaks: English then. The texts in use
  // lie in the translations read: the choice must live as long as they are spoken.
  bool Choose(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd, const InstallTexts& texts,
              const std::string& code);

  // The package's translations as Choose read them (data null without them), whether the package
  // asks the user to choose, and the place of the language in use (-1 before one is chosen).
  const TranslationBlock& Languages() const { return block_; }
  bool Asks() const { return ask_; }
  int InUse() const { return chosen_; }
  // Speaks the language at place k of Languages().
  void Speak(uint32_t k);

  // The product's licence in the language in use; "" when the package's own licence serves.
  std::string_view Licence() const;

 private:
  TranslationBlock block_;
  bool ask_ = false;
  int chosen_ = -1;
};

}  // namespace kestrin
