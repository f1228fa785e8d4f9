#include "package/package_text.h"

#include <gtest/gtest.h>

#include <string>

#include "package/package_extensions.h"
#include "tests/support/latin1.h"

namespace kestrin {
namespace {

TEST(PackageText, Utf8IsWellFormedOrRefused) {
  const struct {
    std::string Text;
    bool Valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\u00C6r\u00F8sk\u00F8bing \u2014 \u0141\u00F3d\u017A \u6771\u4EAC \U0001F600", true},
      {"\xC3", false},               // cut short
      {"\xC3(", false},              // no continuation byte
      {"\x80", false},               // a lone continuation byte
      {"\xC0\xAE", false},           // '.' overlong
      {"\xE0\x80\xAF", false},       // '/' overlong
      {"\xF0\x82\x82\xAC", false},   // '€' overlong
      {"\xED\xA0\x80", false},       // a surrogate
      {"\xF4\x90\x80\x80", false},   // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"caf\xE9", false},            // Windows-1252
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.Text), c.Valid) << c.Text;
}

TEST(PackageText, Utf16LengthCountsWhatWindowsCounts) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("C:\\a"), 4u);
  EXPECT_EQ(Utf16Length("\u0141\u00F3d\u017A"), 4u);
  EXPECT_EQ(Utf16Length("\u6771\u4EAC"), 2u);
  EXPECT_EQ(Utf16Length("\U0001F600"), 2u);  // a surrogate pair
}

constexpr AnsiDecoder Latin1 = test::Latin1ToUtf8;

TEST(PackageText, TheMarkerDecidesHowTextIsRead) {
  TInstallInfo info{};
  WriteShortString(info.ProgramName, "Caf\xC3\xA9");
  WriteShortString(info.MainExe, "app.exe");
  InstallTexts texts;
  // Without the marker the text goes through the code page the reader names.
  ASSERT_TRUE(DecodeInstallTexts(info, Latin1, texts));
  EXPECT_EQ(texts.ProgramName(), "Caf\xC3\x83\xC2\xA9");
  // With it, UTF-8 stands as it is.
  WriteUtf8TextMarker(info);
  EXPECT_TRUE(HasUtf8TextMarker(info));
  ASSERT_TRUE(DecodeInstallTexts(info, Latin1, texts));
  EXPECT_EQ(texts.ProgramName(), "Caf\xC3\xA9");
  EXPECT_EQ(texts.MainExe(), "app.exe");
  // A damaged text, or a NUL that would cut a name short, is a damaged package.
  for (std::string_view bad : {std::string_view("Caf\xE9"), std::string_view("a\0b", 3)}) {
    WriteShortString(info.ExtraNames[5], bad);
    EXPECT_FALSE(DecodeInstallTexts(info, Latin1, texts));
  }
  // The marker lies in the reserved bytes after the whole-package CRC and leaves it alone.
  WritePackageCrc(info, 0x12345678);
  EXPECT_TRUE(HasUtf8TextMarker(info));
  EXPECT_EQ(ReadPackageCrc(info), 0x12345678u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info) + 4464, 4), "KUT8");
}

}  // namespace
}  // namespace kestrin
