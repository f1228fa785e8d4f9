/*
 * Runs a table of names through IsReservedDeviceName, setting spellings that must count as devices
 * against near misses that must not.
 */
#include "package/entry_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin {
namespace {

// Letter case, an extension and trailing blanks or dots do not hide a device, but a leading blank
// does: "Prn .txt" is reserved, " nul" is not.
TEST(ReservedDeviceName, WindowsDevicesInEveryFormWindowsAccepts) {
  const struct {
    std::string Name;
    bool Device;
  } cases[] = {
      {"NUL", true},          {"nul.txt", true},      {"Com9", true},        {"LPT1.tar.gz", true},
      {"CONIN$", true},       {"conout$.log", true},  {"aux ", true},        {"nul.", true},
      {"Prn .txt", true},     {"con. .", true},       {"COM\xB9", true},     {"lpt\xB3.txt", true},
      {"COM0", false},        {"LPT0.txt", false},    {"COM10", false},      {"console", false},
      {"NULL", false},        {" nul", false},        {"nul_", false},       {"CONIN", false},
      {"COM\xBC", false},     {"", false},            {".nul", false},       {"readme.nul", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsReservedDeviceName(c.Name), c.Device) << '"' << c.Name << '"';
}

}  // namespace
}  // namespace kestrin
