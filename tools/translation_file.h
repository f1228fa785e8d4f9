// The translation files: the setup program's texts (package/messages.h) in one language, one plain
// UTF-8 file per language (languages/<code>.txt in the repository, built into kestrin-pack), and
// the project's own files of the same format that override some texts of a language.
//
//   # A comment: a line whose first non-blank character is '#'. Blank lines are skipped.
//   language.name = Deutsch            the language's name in its own language (the language list)
//   language.direction = ltr           ltr, or rtl for a language written from right to left
//   language.windows_ids = 0407 0C07   its Windows language identifiers (LANGID), hexadecimal, one
//                                      to four; the first one's primary language stands for all
//                                      variants of the language that have no file of their own
//   button_next = &Weiter  >           key = text: the text of the key in this language
//
// A text runs from the first non-blank character after '=' to the last one of the line; \n in it
// is a line break, and any other backslash stands for itself. It holds the same placeholders %1,
// %2 and %3 as the English text, in any order, and, where the English text has an access key
// ("&N"), one of its own.
//
// kestrin-pack refuses a file with an unknown key, a key that stands twice, a text that is empty
// or whose placeholders are not English's, and a built-in file that lacks a key; it names the
// file, the line and the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/messages.h"

namespace kestrin {

struct Translation {
  std::string Code;  // "de", "pt-BR"
  std::string Name;
  bool RightToLeft = false;
  std::vector<uint16_t> WindowsIds;
  std::optional<std::string> Texts[kTextCount];  // by TextId
};

// The keys of package/messages.h by TextId, and their English texts.
extern const char* const kTextKeys[kTextCount];
std::string_view EnglishText(TextId id);

// Reads a translation file's content; label names the file in messages. A complete file (a
// built-in language) must give every key and the language's name, direction and identifiers; an
// override file gives what it changes. Throws ProjectError ("<label>:<line>: <key>: <reason>").
void ReadTranslation(std::string_view content, const std::string& label, bool complete, Translation& into);

// The built-in translations (languages/*.txt), by code, in alphabetical order of the codes;
// English among them.
struct BuiltInLanguage {
  const char* Code;
  const char* Content;
};
extern const BuiltInLanguage kBuiltInLanguages[];
extern const std::size_t kBuiltInLanguageCount;

// The built-in translation of code, read; throws ProjectError when there is none.
Translation BuiltInTranslation(const std::string& code);

// A language as the package carries it: its translation and, when it has one of its own, the
// product's licence in it.
struct PackedLanguage {
  Translation Texts;
  std::string Licence;
};

// The translations block (package/translations.h); English must come first.
std::string MakeTranslationBlock(const std::vector<PackedLanguage>& languages);

// The section of one language (package/translations.h): code, direction, name and texts, where a
// text the translation lacks is English; the texts at the end that are the same as English's are
// left out, since a reader takes English for them.
std::string MakeLanguageSection(const Translation& translation);

}  // namespace kestrin
