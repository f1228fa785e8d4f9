#include "package/ui_texts.h"

#include <cstring>
#include <utility>

#include "package/builtin_texts.h"
#include "package/translations.h"

namespace kestrin {

namespace {

const char* gTexts = nullptr;  // the language in use; English while it is none
int gCount = 0;               // the texts it has; English for the others
std::string_view gSection;
bool gRightToLeft = false;

// The text after text.
const char* Next(const char* text) { return text + std::strlen(text) + 1; }

}  // namespace

const char* UiText(TextId id) {
  int k = id;
  const char* text = k < gCount ? gTexts : EnglishTexts();
  while (k-- > 0) text = Next(text);
  return text;
}

std::string FormatText(TextId id, std::string_view first, std::string_view second, std::string_view third) {
  const std::string_view values[] = {first, second, third};
  std::string text;
  for (const char* c = UiText(id); *c != '\0'; ++c) {
    const unsigned k = unsigned(c[1] - '1');
    if (*c == '%' && k < 3)
      text.append(values[k]), ++c;
    else
      text += *c;
  }
  return text;
}

bool UseLanguage(std::string_view section) {
  if (!IsLanguageSection(section)) return false;
  // The texts follow the code, the direction and the name.
  const char* const start = section.data();
  int strings = -3;
  for (const char* c = start; c < start + section.size(); ++c)
    if (*c == '\0' && ++strings == 0) gTexts = c + 1;
  gSection = section;
  // A section written by a newer Kestrin may hold texts this build does not know: those after
  // the translated ones are never read from it (the English-only texts keep their own numbers).
  gCount = strings < kTextCount ? strings : kTextCount;
  gRightToLeft = Next(start)[0] == 'r';
  return true;
}

std::string_view LanguageSection() { return gSection; }

bool LanguageIsRightToLeft() { return gRightToLeft; }

std::string RecordedLanguage() {
  std::string text(gSection);
  for (char& c : text)
    if (c == '\0') c = kRecordSeparator;
  return text;
}

void UseRecordedLanguage(const std::string& recorded) {
  // The texts stay in use until the program ends, or until another recorded language is taken.
  static std::string* inUse = nullptr;
  std::string* text = new std::string(recorded);
  for (char& c : *text)
    if (c == kRecordSeparator) c = '\0';
  if (UseLanguage(*text)) std::swap(inUse, text);
  delete text;
}

}  // namespace kestrin
