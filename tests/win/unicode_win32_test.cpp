// Text at the Windows boundary, under Wine: UTF-8 inside, UTF-16 at the calls. Names of every
// script reach the file system and the registry whole; a registry value an older Kestrin wrote
// through the ANSI calls reads back the same through the UTF-16 ones; path limits count what
// Windows counts.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/registry_helpers.h"
#include "package/file_access.h"
#include "package/wide_text.h"
#include "platform/registry_ini.h"

namespace kestrin {
namespace {

// The registry view of the records these tests read and write: the products here are x86 ones.
constexpr REGSAM RegistryView = KEY_WOW64_32KEY;

namespace fs = std::filesystem;

const std::string kName = "\u00C6r\u00F8sk\u00F8bing Caf\u00E9 \u2014 \u0141\u00F3d\u017A \u6771\u4EAC \U0001F600";

TEST(WideText, ConvertsEveryScriptBothWays) {
  const WideText wide(kName);
  EXPECT_EQ(wide.size(), 28u);  // 27 characters, the last a surrogate pair
  EXPECT_EQ(wide.c_str()[wide.size()], L'\0');
  EXPECT_EQ(wide.c_str()[wide.size() + 1], L'\0') << "a shell list of one name";
  EXPECT_EQ(Narrow(wide.c_str()), kName);
  EXPECT_EQ(Narrow(wide.c_str(), 4), "\u00C6r\u00F8s");
  EXPECT_TRUE(WideText("").empty());
  EXPECT_EQ(Narrow(L""), "");
  // Single-byte text of a package without the marker, in this system's ANSI code page.
  if (GetACP() == 1252) {
    EXPECT_EQ(SystemAnsiToUtf8("Caf\xE9 \x80"), "Caf\u00E9 \u20AC");
  }
}

TEST(WideText, FilesOpenUnderTheirNamesAndTheLimitCountsUtf16Units) {
  const std::string root = "C:\\kestrin-unicode-" + std::to_string(GetCurrentProcessId());
  fs::remove_all(fs::path(WideText(root).c_str()));
  ASSERT_TRUE(CreateDirectoryW(WideText(root).c_str(), nullptr));
  const std::string named = root + "\\" + kName + ".txt";
  PackageFileHandle file;
  ASSERT_TRUE(CreateForWrite(file, named));
  EXPECT_TRUE(WriteBlock(file, "x", 1));
  CloseQuiet(file);
  EXPECT_TRUE(fs::exists(fs::path(WideText(named).c_str())));
  ASSERT_TRUE(OpenForRead(file, named));
  EXPECT_EQ(FileSize64(file), 1);
  CloseQuiet(file);

  // 259 UTF-16 units in all, most of them three bytes of UTF-8: the name fits; one more does not.
  std::string fits = root + "\\";
  while (fits.size() < 700) fits += "\u6771";
  const std::size_t units = WideText(fits).size();
  ASSERT_LT(units, 259u);
  fits += std::string(259 - units, 'x');
  ASSERT_EQ(WideText(fits).size(), 259u);
  ASSERT_GT(fits.size(), 259u);
  EXPECT_FALSE(CreateForWrite(file, fits + "\u6771"));
  // Wine, like Windows, refuses a single name longer than 255 characters; the name is still
  // taken whole, not cut.
  const bool created = CreateForWrite(file, fits);
  CloseQuiet(file);
  if (created) {
    EXPECT_EQ(std::string(file.Name), fits);
  }
  fs::remove_all(fs::path(WideText(root).c_str()));
}

// The uninstaller reads records through the UTF-16 calls; one written through the ANSI calls, as
// older Kestrins wrote them, was stored in UTF-16 from the system's code page and reads back so.
TEST(WideText, RegistryValuesWrittenEitherWayReadBack) {
  const std::string key = "SOFTWARE\\Kestrin Unicode Test " + std::to_string(GetCurrentProcessId());
  HKEY opened = nullptr;
  // In the view setup.exe uses below HKEY_LOCAL_MACHINE, as the code under test reads it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | RegistryView, nullptr,
                            &opened, nullptr),
            ERROR_SUCCESS);
  const char old[] = "Caf\xE9";  // "Café" in Windows-1252
  RegSetValueExA(opened, "Displayname", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
  RegCloseKey(opened);
  if (GetACP() == 1252) {
    EXPECT_EQ(ReadLocalMachineString(key, "Displayname", "?").value, "Caf\u00E9");
  }

  TRegIniFile registry("");
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.WriteString(key + "\\" + kName, kName, kName).ok());
  EXPECT_EQ(ReadLocalMachineString(key + "\\" + kName, kName, "?").value, kName);
  wchar_t value[64] = {};
  DWORD size = sizeof value;
  HKEY written = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideText(key + "\\" + kName).c_str(), 0, KEY_READ | RegistryView, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(RegGetValueW(written, nullptr, WideText(kName).c_str(), RRF_RT_REG_SZ, nullptr, value, &size), ERROR_SUCCESS);
  RegCloseKey(written);
  EXPECT_EQ(Narrow(value), kName);
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, key);
  EXPECT_EQ(ReadLocalMachineString(key + "\\" + kName, kName, "gone").value, "gone");
}

}  // namespace
}  // namespace kestrin
