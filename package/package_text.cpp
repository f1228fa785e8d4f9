/*
 * Checks and decodes the strings of an install package into UTF-8. The settings record's marker
 * picks one of two paths for the fixed slots: marked text is validated strictly and copied,
 * unmarked text goes through the caller's ANSI decoder. The extension record's values are then
 * stored behind them without passing through that decoder. The first damaged text ends the work
 * with false and leaves the set partly filled.
 */
#include "package/package_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "package/extension_record.h"
#include "package/package_extensions.h"
#include "package/translations.h"

namespace kestrin {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is malformed.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const uint8_t lead = uint8_t(text[i]);
  // A stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above gives 4, which stands for
  // malformed.
  const std::size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 4;
  if (extra == 4 || text.size() - i <= extra) return 0;
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. E2 82 AC
  // thus gives 0x2, 0x82, then 0x20AC.
  uint32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const uint8_t next = uint8_t(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms would smuggle in characters such as '/' or '.' under another spelling.
  constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return extra + 1;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Counts from the bytes alone, without validating: F0 9F 98 80 adds two for its first byte and
// none for the rest.
std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (char ch : utf8) {
    const uint8_t c = uint8_t(ch);
    if ((c & 0xC0) != 0x80) ++units;  // every lead byte starts a character
    if (c >= 0xF0) ++units;           // four-byte sequences take a surrogate pair
  }
  return units;
}

bool IsPackageText(bool utf8, std::string_view raw) {
  // IsUtf8 accepts a NUL, so it is looked for separately; unmarked text passes whatever its bytes.
  return !utf8 || (raw.find('\0') == std::string_view::npos && IsUtf8(raw));
}

bool DecodePackageText(bool utf8, std::string_view raw, AnsiDecoder ansi, std::string& text) {
  if (!IsPackageText(utf8, raw)) return false;
  text = utf8 ? std::string(raw) : ansi(raw);
  return true;
}

InstallTexts::InstallTexts() = default;
InstallTexts::~InstallTexts() = default;

// Where each text's short string lies in the record, in the order of InstallTexts::Field.
constexpr uint16_t kTextSlots[InstallTexts::kSlotCount] = {
    offsetof(TInstallInfo, StartMenuFolder), offsetof(TInstallInfo, MainExe),       offsetof(TInstallInfo, Version),
    offsetof(TInstallInfo, ProgramName),     offsetof(TInstallInfo, DefaultSubdir), offsetof(TInstallInfo, AppDataFolder),
    offsetof(TInstallInfo, ExtraFiles[0]),   offsetof(TInstallInfo, ExtraFiles[1]), offsetof(TInstallInfo, ExtraFiles[2]),
    offsetof(TInstallInfo, ExtraFiles[3]),   offsetof(TInstallInfo, ExtraFiles[4]), offsetof(TInstallInfo, ExtraFiles[5]),
    offsetof(TInstallInfo, ExtraNames[0]),   offsetof(TInstallInfo, ExtraNames[1]), offsetof(TInstallInfo, ExtraNames[2]),
    offsetof(TInstallInfo, ExtraNames[3]),   offsetof(TInstallInfo, ExtraNames[4]), offsetof(TInstallInfo, ExtraNames[5]),
};

bool DecodeInstallTexts(const TInstallInfo& info, AnsiDecoder ansi, InstallTexts& texts) {
  const bool utf8 = HasUtf8TextMarker(info);
  for (int k = 0; k < InstallTexts::kSlotCount; ++k) {
    // A length byte, then the text; the length is trusted only as far as the slot reaches.
    const char* slot = reinterpret_cast<const char*>(&info) + kTextSlots[k];
    // Version holds 64 characters, the other slots 255: a length byte of 200 there is cut to 64,
    // or the read would run on into ProgramName.
    const std::size_t capacity = k == InstallTexts::kVersion ? sizeof info.Version.Text : 255;
    const std::size_t length = std::min<std::size_t>(uint8_t(slot[0]), capacity);
    if (!DecodePackageText(utf8, std::string_view(slot + 1, length), ansi, texts.Text[k])) return false;
  }
  std::string_view extension;
  if (!ReadExtensionRecord(info, extension)) return false;
  // Must keep the order of the fields from kPublisher to kScope, since the loop picks each key by
  // its distance from kPublisher.
  static constexpr const char* kKeys[] = {kPublisherKey, kAboutUrlKey, kSupportUrlKey, kTranslationsKey, kAskLanguageKey,
                                          kArchitectureKey, kScopeKey};
  for (int k = InstallTexts::kPublisher; k < InstallTexts::kCount; ++k)
    texts.Text[k] = ExtensionValue(extension, kKeys[k - InstallTexts::kPublisher]);
  return true;
}

}  // namespace kestrin
