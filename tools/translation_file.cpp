/*
 * Turns translation text into the binary language block of a package. ReadTranslation parses key =
 * text lines into a Translation, checking each message text against its English counterpart, and
 * BuiltInTranslation runs it on content compiled into the program. An override file can then be
 * read into the same Translation, replacing just what it names. MakeTranslationBlock finally packs
 * the finished translations and licences, calling MakeLanguageSection for each language. TextId
 * ties it together: it indexes the keys, the English texts and the texts of a translation alike.
 */
#include "tools/translation_file.h"

#include <algorithm>
#include <cstring>

#include "package/package_text.h"
#include "package/translations.h"
#include "tools/project_file.h"

namespace kestrin {

// The macro list sets the order, and ReadTranslation takes a key's position here as its TextId, so
// the keys must stay in TextId order.
const char* const kTextKeys[kTextCount] = {
#define KESTRIN_MESSAGE_KEY(key, english) #key,
    KESTRIN_MESSAGES(KESTRIN_MESSAGE_KEY)
#undef KESTRIN_MESSAGE_KEY
};

// The English texts lie back to back, each ended by a zero byte, so text 2 is reached by stepping
// over texts 0 and 1. The id must be below kTextCount, as nothing here stops the walk.
std::string_view EnglishText(TextId id) {
  const char* text = kEnglishTexts;
  for (int k = 0; k < id; ++k) text += std::strlen(text) + 1;
  return text;
}

namespace {

// A carriage return is dropped at the end only, which lets files with CRLF line ends read like
// those with LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The placeholders of text, sorted: "%1%2".
std::string Placeholders(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '3') found.push_back(std::string(text.substr(i, 2)));
  // Sorting makes the order irrelevant but keeps repeats: "%2 of %1" and "%1: %2" both give
  // "%1%2", while "%1 %1" does not equal "%1".
  std::sort(found.begin(), found.end());
  std::string all;
  for (const std::string& one : found) all += one;
  return all.empty() ? "none" : all;
}

// Whether text has an access key: an '&' that is not "&&".
bool HasAccessKey(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return true;
    // Steps over the second '&' of a pair, so that in "A&&B" it is not taken for the start of an
    // access key.
    ++i;
  }
  return false;
}

[[noreturn]] void Refuse(const std::string& label, std::size_t line, std::string_view key, const std::string& reason) {
  throw ProjectError(label + ":" + std::to_string(line) + ": " + std::string(key) + ": " + reason);
}

}  // namespace

void ReadTranslation(std::string_view content, const std::string& label, bool complete, Translation& into) {
  if (!IsUtf8(content)) throw ProjectError(label + ": not UTF-8 text");
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);  // a byte order mark
  std::size_t lineNumber = 0;
  // Counted per call, so an override may give a key the built-in file already set. Lines count
  // from 1, which leaves 0 free for "not given".
  std::vector<std::size_t> given(kTextCount, 0);  // the line of each key, 0 when not given
  bool name = false, direction = false, ids = false;
  while (!content.empty()) {
    ++lineNumber;
    const std::size_t end = std::min(content.find('\n'), content.size());
    const std::string_view line = Trim(content.substr(0, end));
    // The last line may lack a line feed; end is then the content's size, and the clamp keeps the
    // removal within it.
    content.remove_prefix(std::min(end + 1, content.size()));
    if (line.empty() || line.front() == '#') continue;
    // The first '=' splits the line, so a text may contain further ones.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) Refuse(label, lineNumber, line, "a line that is not key = text");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view raw = Trim(line.substr(equals + 1));
    std::string text;
    // Trimming came first, so a \n at either end of the text survives as a line break.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
        text += '\n';
        ++i;
      } else if (uint8_t(raw[i]) < 0x20 || raw[i] == 0x7F) {
        Refuse(label, lineNumber, key, "a control character in the text");
      } else {
        text += raw[i];
      }
    }
    if (text.empty()) Refuse(label, lineNumber, key, "an empty text");
    if (key == "language.name") {
      into.Name = text;
      name = true;
    } else if (key == "language.direction") {
      if (text != "ltr" && text != "rtl") Refuse(label, lineNumber, key, "\"" + text + "\" is neither ltr nor rtl");
      into.RightToLeft = text == "rtl";
      direction = true;
    } else if (key == "language.windows_ids") {
      into.WindowsIds.clear();
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, next - at);
        // Moves past the space, or past the end after the last word, which ends the loop. Doubled
        // spaces yield empty words, skipped below.
        at = next + 1;
        if (word.empty()) continue;
        char* stop = nullptr;
        const unsigned long id = std::strtoul(word.c_str(), &stop, 16);
        // "0407" gives 0x0407; "04070" is refused for its length and "04G7" because parsing stops
        // at the G.
        if (*stop != '\0' || id == 0 || id > 0xFFFF || word.size() > 4)
          Refuse(label, lineNumber, key, "\"" + word + "\" is no Windows language identifier (four hexadecimal digits)");
        into.WindowsIds.push_back(uint16_t(id));
      }
      if (into.WindowsIds.empty() || into.WindowsIds.size() > 4) Refuse(label, lineNumber, key, "one to four identifiers");
      ids = true;
    } else {
      const auto found = std::find(std::begin(kTextKeys), std::end(kTextKeys), key);
      if (found == std::end(kTextKeys)) Refuse(label, lineNumber, key, "an unknown key");
      const auto id = TextId(found - std::begin(kTextKeys));
      if (given[id] != 0)
        Refuse(label, lineNumber, key, "stands twice (first on line " + std::to_string(given[id]) + ")");
      given[id] = lineNumber;
      const std::string_view english = EnglishText(id);
      if (Placeholders(text) != Placeholders(english))
        Refuse(label, lineNumber, key,
               "the placeholders (" + Placeholders(text) + ") are not English's (" + Placeholders(english) + ")");
      if (HasAccessKey(english) && !HasAccessKey(text)) Refuse(label, lineNumber, key, "no access key (&)");
      into.Texts[id] = std::move(text);
    }
  }
  if (!complete) return;
  // A missing key has no line of its own, so the message names the one after the last line read.
  for (int id = 0; id < kTextCount; ++id)
    if (given[id] == 0) Refuse(label, lineNumber + 1, kTextKeys[id], "missing");
  if (!name) Refuse(label, lineNumber + 1, "language.name", "missing");
  if (!direction) Refuse(label, lineNumber + 1, "language.direction", "missing");
  if (!ids) Refuse(label, lineNumber + 1, "language.windows_ids", "missing");
}

Translation BuiltInTranslation(const std::string& code) {
  for (std::size_t k = 0; k < kBuiltInLanguageCount; ++k) {
    if (code != kBuiltInLanguages[k].Code) continue;
    Translation translation;
    // ReadTranslation never sets the code, so it is filled in here.
    translation.Code = code;
    ReadTranslation(kBuiltInLanguages[k].Content, "languages/" + code + ".txt", true, translation);
    return translation;
  }
  std::string known;
  for (std::size_t k = 0; k < kBuiltInLanguageCount; ++k) known += std::string(known.empty() ? "" : " ") + kBuiltInLanguages[k].Code;
  throw ProjectError("\"" + code + "\" is no built-in language (" + known + ")");
}

std::string MakeLanguageSection(const Translation& translation) {
  std::string section;
  for (const std::string& part : {translation.Code, std::string(translation.RightToLeft ? "rtl" : "ltr"), translation.Name})
    section.append(part).append(1, '\0');
  const auto text = [&](int id) {
    return translation.Texts[id] ? std::string_view(*translation.Texts[id]) : EnglishText(TextId(id));
  };
  // The texts at the end that are English's own are left out: a reader takes English for the texts
  // a section lacks. So English itself, as built in, is only its code, direction and name.
  int count = kTextCount;
  while (count > 0 && text(count - 1) == EnglishText(TextId(count - 1))) --count;
  // Texts are told apart by position alone, so an English text before the last differing one must
  // still be written: if only texts 0 and 5 differ, six are written.
  for (int id = 0; id < count; ++id) section.append(text(id)).append(1, '\0');
  return section;
}

std::string MakeTranslationBlock(const std::vector<PackedLanguage>& languages) {
  if (languages.empty() || languages.size() > kMaxLanguages || languages[0].Texts.Code != "en")
    throw ProjectError("languages: English first, and at most " + std::to_string(kMaxLanguages) + " languages");
  // Writes the lowest byte first: 0x0407 becomes 07 04 00 00. It takes 64 bits so that a too large
  // value is refused before it is cut.
  auto put32 = [](std::string& out, std::size_t at, uint64_t value) {
    if (value > UINT32_MAX) throw ProjectError("languages: the translations exceed 4 GiB");
    for (int k = 0; k < 4; ++k) out[at + k] = char(uint8_t(value >> (8 * k)));
  };
  // The tag, the count and a zeroed entry per language come first; sections and licences are
  // appended behind, and their offsets count from the block's start.
  std::string block(8 + languages.size() * kLanguageEntryBytes, '\0');
  std::memcpy(block.data(), kTranslationBlockTag, 4);
  put32(block, 4, languages.size());
  for (std::size_t k = 0; k < languages.size(); ++k) {
    const std::size_t entry = 8 + k * kLanguageEntryBytes;
    const std::string section = MakeLanguageSection(languages[k].Texts);
    // The offset must be taken before the section is appended, as it is the block's size at that
    // moment.
    put32(block, entry, block.size());
    put32(block, entry + 4, section.size());
    block += section;
    // Offset and size are both 0 for a language without a licence of its own.
    put32(block, entry + 8, languages[k].Licence.empty() ? 0 : block.size());
    put32(block, entry + 12, languages[k].Licence.size());
    block += languages[k].Licence;
    const std::vector<uint16_t>& ids = languages[k].Texts.WindowsIds;
    // Unused slots stay zero, which no identifier can be, since ReadTranslation refuses 0.
    for (std::size_t slot = 0; slot < ids.size() && slot < 4; ++slot) {
      block[entry + 16 + 2 * slot] = char(uint8_t(ids[slot]));
      block[entry + 17 + 2 * slot] = char(uint8_t(ids[slot] >> 8));
    }
  }
  if (block.size() > kMaxTranslationBlockBytes)
    throw ProjectError("languages: the translations and licences take " + std::to_string(block.size()) +
                       " bytes, at most " + std::to_string(kMaxTranslationBlockBytes) + " fit");
  return block;
}

}  // namespace kestrin
