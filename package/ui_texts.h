// The texts the setup program shows, in the language it speaks: English (package/messages.h)
// until a translation is taken, from the package's translations (package/translations.h) or, for
// the uninstaller, from the installation record.
#pragma once

#include <string>
#include <string_view>

#include "package/messages.h"

namespace kestrin {

// The text of id in the language in use.
const char* UiText(TextId id);

// The text of id with %1, %2 and %3 replaced by first, second and third.
std::string FormatText(TextId id, std::string_view first, std::string_view second = {}, std::string_view third = {});

// Takes the texts of a language's section (translations.h): its code, direction, name and texts,
// each ended by a NUL. False, the language in use kept, when it is not so made
// (IsLanguageSection). Of its texts, the first kTextCount are used; a text it lacks is English. The section is used where it
// lies and must outlive the program's use of it.
bool UseLanguage(std::string_view section);

// The section in use, "" while the program speaks its built-in English.
std::string_view LanguageSection();

// The language in use is written from right to left.
bool LanguageIsRightToLeft();

// The installation record's form of the language in use (its section, each NUL turned into
// kRecordSeparator, for a registry text), "" for English; and taking such a text back, which
// keeps English when it is not well made.
inline constexpr char kRecordSeparator = '\x1E';
std::string RecordedLanguage();
void UseRecordedLanguage(const std::string& recorded);

}  // namespace kestrin
