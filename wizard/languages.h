// The language the setup program speaks: chosen at start-up from the translations the package
// carries (package/translations.h) by the /LANG= switch or the user's own UI language, asked for
// when the package says so, or, for the uninstaller, the one the installation record keeps.
#pragma once

#include <string>
#include <string_view>

#include "package/file_access.h"
#include "package/package_text.h"
#include "package/records.h"

namespace kestrin {

// Reads the translations of the package in file, whose settings record is info (with texts its
// texts) and which ends at packageEnd, and speaks the language of code (/LANG=) or, with code
// empty, the user's UI language (its primary language when the exact one is missing), else
// English. False when code names no language the package speaks: English then.
bool ChooseLanguage(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd, const InstallTexts& texts,
                    const std::string& code);

// Where the package asks which language to use (ask_language) and carries more than one, shows
// the language dialog over no other window; false when it is cancelled.
bool AskForLanguage();

// The product's licence in the language in use; "" when the package's own licence serves.
std::string_view LanguageLicence();

}  // namespace kestrin
