// The tables of the rule for names: device names and the look-alikes of separators and dots.
#include "package/name_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin {
namespace {

// The part before the first dot decides, in any letter case and with blanks at its end dropped:
// "LPT1.tar.gz" is judged as "LPT1" and "Prn .txt" as "Prn". A blank in front is kept, so " nul"
// is an ordinary name. The superscript digits count in their UTF-8 form; the single byte B9 does
// not.
TEST(ReservedDeviceName, WindowsDevicesInEveryFormWindowsAccepts) {
  const struct {
    std::string Name;
    bool Device;
  } cases[] = {
      {"NUL", true},          {"nul.txt", true},      {"Com9", true},        {"LPT1.tar.gz", true},
      {"CONIN$", true},       {"conout$.log", true},  {"aux ", true},        {"nul.", true},
      {"Prn .txt", true},     {"con. .", true},       {"COM\u00B9", true},    {"lpt\u00B3.txt", true},
      {"COM0", false},        {"LPT0.txt", false},    {"COM10", false},      {"console", false},
      {"NULL", false},        {" nul", false},        {"nul_", false},       {"CONIN", false},
      {"COM\u00BC", false},   {"COM\xB9", false},     {"", false},            {".nul", false},       {"readme.nul", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsReservedDeviceName(c.Name), c.Device) << '"' << c.Name << '"';
}

TEST(LookalikeName, SeparatorAndDotLookalikesAreCaughtOrdinaryLettersAreNot) {
  const struct {
    std::string Name;
    bool Lookalike;
  } cases[] = {
      {"a\uFF0Fb", true},     {"a\uFF3Cb", true},      {"\u2215etc", true},     {"x\u2044y", true},
      {"a\u2216b", true},     {"\u29F8", true},        {"\uFE68", true},        {"c\uFF1Ab", true},
      {"\uFF0E", true},       {"\uFF0E\uFF0E", true},  {".\uFF0E", true},       {"\u2025", true},
      {"\u2024\u2024", true}, {"\u2026", true},        {"\uFE52\uFE52 ", true}, {" ", true},
      {"", false},            {"a..b", false},         {"\uFF0Ex", false},      {"\u6771\u4EAC", false},
      {"\u00C6r\u00F8", false}, {"\u03A9mega.bin", false}, {"\u30C7\u30FC\u30BF", false}, {"\u00A5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLookalikeName(c.Name), c.Lookalike) << '"' << c.Name << '"';
}

}  // namespace
}  // namespace kestrin
