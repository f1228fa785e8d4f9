/*
 * Converts text between UTF-8 and Windows-1252 one code point at a time, and paths to and from
 * UTF-8. Towards the code page, DecodeUtf8 checks each sequence and hands its code point to
 * CodePointToAnsi, and the first failure ends the whole conversion. The other way, AnsiToCodePoint
 * feeds AppendUtf8 and accepts every byte. The functions share nothing but the constant table.
 */
#include "tools/ansi_text.h"

#include <cstdint>

namespace kestrin {

namespace {

// Characters of the bytes 0x80..0x9F; every other byte stands for the code point of its value.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t AnsiToCodePoint(uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t(byte);
}

std::optional<uint8_t> CodePointToAnsi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return uint8_t(c);
  // The table is searched from character to byte: U+20AC sits at index 0 and gives 0x80. U+0080
  // itself is not in the table and so has no byte.
  for (int k = 0; k < 32; ++k)
    if (kHighControls[k] == c) return uint8_t(0x80 + k);
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough, since the largest code point the table yields is U+2122. U+20AC
    // becomes E2 82 AC.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Calls take(code point) for each character of well-formed UTF-8; false at the first malformed
// sequence or when take returns false.
template <typename Take>
bool DecodeUtf8(std::string_view utf8, Take take) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    uint8_t lead = uint8_t(utf8[i]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence needs extra + 1 bytes; checking that here keeps the reads below inside the text.
    if (extra < 0 || utf8.size() - i <= std::size_t(extra)) return false;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      uint8_t next = uint8_t(utf8[i + std::size_t(k)]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms would smuggle in characters such as '/' or '.' under another spelling.
    constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (!take(c)) return false;
    i += std::size_t(extra) + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool ok = DecodeUtf8(utf8, [&](char32_t c) {
    auto byte = CodePointToAnsi(c);
    if (byte) out += char(*byte);
    return byte.has_value();
  });
  if (!ok) return std::nullopt;
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) AppendUtf8(out, AnsiToCodePoint(uint8_t(ch)));
  return out;
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // The char8_t string tells path that the bytes are UTF-8; a plain char string would be read in
  // the system's narrow encoding, on Windows a code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace kestrin
