#include "package/package_text.h"

#include <cstdint>

#include "package/package_extensions.h"

namespace kestrin {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is malformed.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const uint8_t lead = uint8_t(text[i]);
  const std::size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 4;
  if (extra == 4 || text.size() - i <= extra) return 0;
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
  return !utf8 || (raw.find('\0') == std::string_view::npos && IsUtf8(raw));
}

bool DecodePackageText(bool utf8, std::string_view raw, AnsiDecoder ansi, std::string& text) {
  if (!IsPackageText(utf8, raw)) return false;
  if (utf8)
    text.assign(raw);
  else
    text = ansi(raw);
  return true;
}

InstallTexts::InstallTexts() = default;
InstallTexts::~InstallTexts() = default;

bool DecodeInstallTexts(const TInstallInfo& info, AnsiDecoder ansi, InstallTexts& texts) {
  const bool utf8 = HasUtf8TextMarker(info);
  const String255* const slots[] = {&info.StartMenuFolder, &info.MainExe, &info.ProgramName, &info.DefaultSubdir,
                                    &info.AppDataFolder};
  std::string* const decoded[] = {&texts.StartMenuFolder, &texts.MainExe, &texts.ProgramName, &texts.DefaultSubdir,
                                  &texts.AppDataFolder};
  bool ok = DecodePackageText(utf8, ShortStringView(info.Version), ansi, texts.Version);
  for (int k = 0; ok && k < 5; ++k) ok = DecodePackageText(utf8, ShortStringView(*slots[k]), ansi, *decoded[k]);
  for (int k = 0; ok && k < 6; ++k)
    ok = DecodePackageText(utf8, ShortStringView(info.ExtraFiles[k]), ansi, texts.ExtraFiles[k]) &&
         DecodePackageText(utf8, ShortStringView(info.ExtraNames[k]), ansi, texts.ExtraNames[k]);
  return ok;
}

}  // namespace kestrin
