// Package text fuzz target. Input: any bytes. The UTF-8 check agrees with the table of
// well-formed byte sequences that the Unicode Standard gives (written out here), the UTF-16 length
// of well-formed text is its code points plus one per supplementary one, a marked text decodes to
// itself exactly when it is UTF-8 without a NUL, and a settings record made of the input decodes
// each of its texts, marked, to the bytes of its slot.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "package/package_extensions.h"
#include "package/package_text.h"
#include "package/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kestrin::fuzz::Require;

// Well-formed UTF-8 byte sequences (the Unicode Standard, table 3-7): the lead byte's row gives
// the range of the second byte; every later byte is 80..BF.
struct Row {
  uint8_t LeadLow, LeadHigh, Length, SecondLow, SecondHigh;
};
constexpr Row kTable[] = {
    {0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// Well-formed or not; units counts the UTF-16 units of well-formed text.
bool WellFormed(const std::string& text, std::size_t& units) {
  units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const uint8_t lead = uint8_t(text[i]);
    const Row* row = nullptr;
    for (const Row& r : kTable)
      if (lead >= r.LeadLow && lead <= r.LeadHigh) row = &r;
    if (row == nullptr || text.size() - i < row->Length) return false;
    for (std::size_t k = 1; k < row->Length; ++k) {
      const uint8_t b = uint8_t(text[i + k]);
      const uint8_t low = k == 1 ? row->SecondLow : 0x80, high = k == 1 ? row->SecondHigh : 0xBF;
      if (b < low || b > high) return false;
    }
    units += row->Length == 4 ? 2 : 1;
    i += row->Length;
  }
  return true;
}

std::string Ansi(std::string_view text) { return "ansi:" + std::string(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t units = 0;
  const bool wellFormed = WellFormed(text, units);
  Require(kestrin::IsUtf8(text) == wellFormed, "the UTF-8 check disagrees with the table");
  if (wellFormed) Require(kestrin::Utf16Length(text) == units, "a wrong UTF-16 length");

  std::string decoded = "unchanged";
  const bool marked = kestrin::DecodePackageText(true, text, Ansi, decoded);
  Require(marked == (wellFormed && text.find('\0') == std::string::npos), "a marked text is taken or refused wrongly");
  Require(marked ? decoded == text : decoded == "unchanged", "a marked text does not decode to itself");
  Require(kestrin::DecodePackageText(false, text, Ansi, decoded) && decoded == Ansi(text),
          "an unmarked text does not go through the code page");

  // The input as a settings record, marked as UTF-8.
  kestrin::TInstallInfo info;
  std::memset(&info, 0, sizeof info);
  std::memcpy(&info, data, std::min(size, sizeof info));
  kestrin::WriteUtf8TextMarker(info);
  kestrin::InstallTexts texts;
  if (kestrin::DecodeInstallTexts(info, Ansi, texts)) {
    Require(texts.ProgramName() == kestrin::ReadShortString(info.ProgramName), "the program name decodes to other text");
    Require(texts.Version() == kestrin::ReadShortString(info.Version), "the version decodes to other text");
    Require(texts.MainExe() == kestrin::ReadShortString(info.MainExe), "the main program decodes to other text");
    for (int k = 0; k < 6; ++k)
      Require(texts.ExtraName(k) == kestrin::ReadShortString(info.ExtraNames[k]), "a caption decodes to other text");
  }
  return 0;
}
