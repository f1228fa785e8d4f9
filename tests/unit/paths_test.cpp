/*
 * Pins down the path helpers in two groups. The text helpers are pure functions checked against
 * literal results; they count characters from 1, and the searches return 0 for not found. The
 * folder and file helpers run against the real file system, each test in a temporary folder of its
 * own that the fixture makes before it and removes after it.
 */
#include "helpers/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrin {
namespace {

// One backslash at most is added or removed, so a doubled one loses just its last. Empty text
// stays empty: a backslash added there would turn no path into the root.
TEST(PathText, AddAndRemoveBackslash) {
  const struct { const char *in, *added, *removed; } cases[] = {
      {"", "", ""},
      {"\\", "\\", ""},
      {"C:\\", "C:\\", "C:"},
      {"C:\\Foo", "C:\\Foo\\", "C:\\Foo"},
      {"a", "a\\", "a"},
      {"C:\\Foo\\\\", "C:\\Foo\\\\", "C:\\Foo\\"},
  };
  for (auto c : cases) {
    EXPECT_EQ(AddBackslash(c.in), c.added) << c.in;
    EXPECT_EQ(RemoveBackslash(c.in), c.removed) << c.in;
  }
}

// Blanks go first, then carriage returns, and blanks are not looked at again: "\r  Name" keeps the
// two blanks the carriage return had covered. Tabs and line feeds stay, and a line feed at the end
// shields the carriage return before it.
TEST(PathText, TrimNameRemovesBlanksBeforeCarriageReturns) {
  const struct { const char *in, *out; } cases[] = {
      {"  Name  ", "Name"},
      {"\r  Name", "  Name"},
      {"Name \r", "Name "},
      {"Name\r\n", "Name\r\n"},
      {"    ", ""},
      {"", ""},
      {"\tName", "\tName"},
      {"  Backup: Pro ", "Backup: Pro"},
  };
  for (auto c : cases) EXPECT_EQ(TrimName(c.in), c.out) << c.in;
}

// Counts and positions out of range are clamped, not refused: a start below 1 means the first
// character, a start past the end gives empty text.
TEST(PathText, CopyRule) {
  EXPECT_EQ(LeftOf("abc", 0), "");
  EXPECT_EQ(LeftOf("abc", -4), "");
  EXPECT_EQ(LeftOf("abc", 2), "ab");
  EXPECT_EQ(LeftOf("abc", 99), "abc");
  EXPECT_EQ(RightFrom("abc", 0), "abc");
  EXPECT_EQ(RightFrom("abc", -3), "abc");
  EXPECT_EQ(RightFrom("abc", 2), "bc");
  EXPECT_EQ(RightFrom("abc", 4), "");
  EXPECT_EQ(CopyText("abcdef", 2, 3), "bcd");
}

// Matches may overlap: "aa" is last found in "aaa" at 2. PosFrom takes a start position but still
// returns the place in the whole text, so "b" searched from 3 in "abcb" is at 4.
TEST(PathText, PositionSearches) {
  EXPECT_EQ(LastPos("\\", "C:\\A\\B"), 5);
  EXPECT_EQ(LastPos("\\", "CAB"), 0);
  EXPECT_EQ(LastPos("", "abc"), 0);
  EXPECT_EQ(LastPos("aa", "aaa"), 2);
  EXPECT_EQ(LastPos("A", "a"), 0);
  EXPECT_EQ(LastPos("abcd", "abc"), 0);
  EXPECT_EQ(PosFrom("b", "abcb", 1), 2);
  EXPECT_EQ(PosFrom("b", "abcb", 3), 4);
  EXPECT_EQ(PosFrom("b", "abcb", 5), 0);
  EXPECT_EQ(PosFrom("b", "", 1), 0);
}

// Narrower than IsReservedDeviceName: the whole part after the last backslash must be the device,
// so an extension frees it, and CON, NUL and COM5 are not matched. A forward slash does not
// separate.
TEST(PathText, DeviceNames) {
  for (const char* yes : {"aux", "Com3", "lpt9", "\\AUX", "C:\\Temp\\com4", "x\\LPT1", "COM1", "LPT5"})
    EXPECT_TRUE(IsDeviceName(yes)) << yes;
  for (const char* no : {"C:\\Temp\\COM5", "C:\\Temp\\LPT0", "C:\\Temp\\aux.txt", "C:\\Temp\\xaux",
                         "C:\\COM12", "CON", "NUL", "COM1.TXT", "AU", "\\", "C:\\", "", "C:/Temp/aux"})
    EXPECT_FALSE(IsDeviceName(no)) << no;
}

// Characters are dropped without a replacement and nothing is trimmed, so the result can be empty
// or keep blanks at its ends.
TEST(PathText, StripInvalidNameChars) {
  EXPECT_EQ(StripInvalidNameChars("My: App?"), "My App");
  EXPECT_EQ(StripInvalidNameChars("C:\\"), "C");
  EXPECT_EQ(StripInvalidNameChars("\\/:*?\"<>|"), "");
  EXPECT_EQ(StripInvalidNameChars(" a.b. \t"), " a.b. \t");
  EXPECT_EQ(StripInvalidNameChars("  Backup: Pro "), "  Backup Pro ");
}

// The file-system helpers on the running system: POSIX natively, Win32 under Wine.
class FileSystemHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("kestrin-paths-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that stopped before TearDown can leave its folder behind, and old files would upset
    // the tests for missing ones.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  static std::string Sep() { return std::string(1, std::filesystem::path::preferred_separator); }

  std::filesystem::path root_;
};

TEST_F(FileSystemHelpers, ForceDirectoryCreatesEveryMissingParent) {
  std::string deep = Path("A") + Sep() + "B" + Sep() + "C";
  EXPECT_TRUE(ForceDirectory(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(ForceDirectory(deep)) << "an existing folder";
  EXPECT_TRUE(ForceDirectory(Path("X") + Sep() + "Y" + Sep())) << "a trailing separator";
  EXPECT_TRUE(std::filesystem::is_directory(Path("X") + Sep() + "Y"));
  EXPECT_FALSE(ForceDirectory(""));
}

TEST_F(FileSystemHelpers, ForceDirectoryFailsWhenAFileIsInTheWay) {
  // The unnamed stream closes at the end of this statement, so the file exists before the next
  // line looks for it.
  std::ofstream(Path("file")) << "x";
  EXPECT_FALSE(ForceDirectory(Path("file")));
  EXPECT_FALSE(ForceDirectory(Path("file") + Sep() + "sub"));
}

TEST_F(FileSystemHelpers, RealFileExistsOnlyForFiles) {
  std::ofstream(Path("present.txt")) << "x";
  EXPECT_TRUE(RealFileExists(Path("present.txt")));
  EXPECT_FALSE(RealFileExists(Path("missing.txt")));
  EXPECT_FALSE(RealFileExists(root_.string()));
}

}  // namespace
}  // namespace kestrin
