// The list of installed files and the Start menu group check: what the uninstaller may remove.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "package/name_rule.h"
#include "helpers/paths.h"
#include "tests/support/latin1.h"

namespace kestrin {
namespace {

const std::string kFolder = "C:\\Tools\\Example";

TEST(FileList, RoundTripsWhatTheEngineWrites) {
  InstalledFiles written;
  written.files = {"app.exe", "docs\\manual.txt"};
  written.folders = {"C:\\Tools", ".", "docs"};
  InstalledFiles read;
  ASSERT_TRUE(ParseFileList(FormatFileList(written), kFolder, read));
  EXPECT_EQ(read.files, written.files);
  EXPECT_EQ(read.folders, written.folders);
}

// A damaged or hand-made list cannot reach beyond the installed folder.
TEST(FileList, DropsLinesThatLeadOutOfTheFolder) {
  const std::string text = std::string(kFileListHeader) +
                           "\r\nF app.exe\r\nF ..\\victim.txt\r\nF docs\\..\\..\\x\r\nF C:\\victim.txt\r\n"
                           "F \\victim.txt\r\nF \\\\server\\share\\x\r\nF a:b\r\nF a/../../b\r\nF .. \r\nF docs\\\\x\r\n"
                           "F \r\nX app.exe\r\nD C:\\Other\r\nD C:\\Tools\\Exam\r\nD C:\\Tools\\Example\r\n"
                           "D C:\\Tools\\..\r\nD ..\r\nD C:\\\r\nD c:\\tools\r\nD sub\r\nD C:\\TOOLS\r\n";
  InstalledFiles list;
  ASSERT_TRUE(ParseFileList(text, kFolder, list));
  EXPECT_EQ(list.files, std::vector<std::string>{"app.exe"});
  EXPECT_EQ(list.folders, (std::vector<std::string>{"c:\\tools", "sub"})) << "C:\\TOOLS again is left out";

  // Windows reads a path only up to a NUL, so "..<NUL>x" would name the parent; controls are refused.
  using namespace std::string_literals;
  const std::string controls = std::string(kFileListHeader) + "\r\nD .\r\nD ..\0x\r\nF \0\r\nF a\tb\r\n"s +
                               "D c:\\tools\0\r\nF docs\\..\0\\x\r\nF ok.txt\r\n"s;
  ASSERT_TRUE(ParseFileList(controls, kFolder, list));
  EXPECT_EQ(list.files, std::vector<std::string>{"ok.txt"});
  EXPECT_EQ(list.folders, std::vector<std::string>{"."}) << "nor c:\\tools<NUL>";
}

// A line longer than any path of ours makes the whole list unreadable, so nothing is removed.
TEST(FileList, RefusesALineLongerThanAnyPath) {
  InstalledFiles list;
  const std::string longest = "F " + std::string(kMaxFileListLine - 2, 'x');
  ASSERT_TRUE(ParseFileList(std::string(kFileListHeader) + "\r\n" + longest + "\r\n", kFolder, list));
  EXPECT_EQ(list.files.size(), 1u);
  EXPECT_FALSE(ParseFileList(std::string(kFileListHeader) + "\r\nF a\r\n" + longest + "x\r\n", kFolder, list));
  EXPECT_TRUE(list.files.empty());
}

// Lists are UTF-8; one an older Kestrin wrote in the ANSI code page is decoded through the decoder
// the caller gives (the system's code page in the setup program).
TEST(FileList, ReadsUtf8ListsAndDecodesOlderAnsiOnes) {
  InstalledFiles written;
  written.files = {"\u03A9mega.bin", "\u30C7\u30FC\u30BF\\\u8AAC\u660E.txt"};
  written.folders = {".", "\u30C7\u30FC\u30BF"};
  InstalledFiles read;
  ASSERT_TRUE(ParseFileList(FormatFileList(written), kFolder, read, +[](std::string_view) { return std::string("x"); }));
  EXPECT_EQ(read.files, written.files);
  EXPECT_EQ(read.folders, written.folders);

  const std::string older = std::string(kAnsiFileListHeader) + "\r\nF caf\xE9.txt\r\nD d\xE9j\xE0\r\n";
  ASSERT_TRUE(ParseFileList(older, kFolder, read, test::Latin1ToUtf8));
  EXPECT_EQ(read.files, std::vector<std::string>{"caf\u00E9.txt"});
  EXPECT_EQ(read.folders, std::vector<std::string>{"d\u00E9j\u00E0"});

  // A line within the length that grows past it in UTF-8 names no path an installation made, and
  // could not be written back: it is passed over, and what was kept writes back and reads again.
  const std::string grown = std::string(kAnsiFileListHeader) + "\r\nF " + std::string(700, '\xE9') + "\r\nF a.txt\r\n";
  ASSERT_TRUE(ParseFileList(grown, kFolder, read, test::Latin1ToUtf8));
  EXPECT_EQ(read.files, std::vector<std::string>{"a.txt"});
  InstalledFiles again;
  ASSERT_TRUE(ParseFileList(FormatFileList(read), kFolder, again));
  EXPECT_EQ(again.files, read.files);
}

TEST(FileList, RefusesTextWithoutTheHeader) {
  InstalledFiles list;
  EXPECT_FALSE(ParseFileList("F app.exe\r\n", kFolder, list));
  EXPECT_FALSE(ParseFileList("", kFolder, list));
  EXPECT_TRUE(list.files.empty());
}

TEST(FileList, MergeAddsWhatIsMissingIgnoringCase) {
  InstalledFiles list{{"App.exe"}, {"."}};
  MergeFileLists(list, InstalledFiles{{"app.exe", "old.dll", "OLD.DLL"}, {".", "docs"}});
  EXPECT_EQ(list.files, (std::vector<std::string>{"App.exe", "old.dll"}));
  EXPECT_EQ(list.folders, (std::vector<std::string>{".", "docs"}));

  // Lists of a large product: every name once, in the order first seen.
  InstalledFiles big, earlier;
  for (int i = 0; i < 100000; ++i) big.files.push_back("f" + std::to_string(i));
  for (int i = 50000; i < 150000; ++i) earlier.files.push_back("F" + std::to_string(i));
  MergeFileLists(big, earlier);
  ASSERT_EQ(big.files.size(), 150000u);
  EXPECT_EQ(big.files[99999], "f99999");
  EXPECT_EQ(big.files[100000], "F100000");
}

// Each product keeps a list of its own in a folder that several share: one name per product,
// whatever the letter case of its ASCII letters, a plain file name beside the older common one.
TEST(FileList, EachProductHasAListOfItsOwnName) {
  const std::string a = FileListNameFor("Product A"), b = FileListNameFor("Product B");
  EXPECT_NE(a, b);
  EXPECT_NE(a, kFileListName);
  EXPECT_EQ(a, FileListNameFor("PRODUCT a"));
  EXPECT_EQ(a.size(), std::string("kestrin-uninstall-01234567.lst").size()) << a;
  EXPECT_EQ(a.rfind("kestrin-uninstall-", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".lst");
  EXPECT_EQ(CheckName(a), NameFault::None);
  EXPECT_NE(FileListNameFor("\u00c6r\u00f8 Caf\u00e9"), FileListNameFor("Caf\u00e9"));
}

// What another product in the folder names stays: the names are compared without regard to case,
// the rest keep their order.
TEST(FileList, FilesAnotherListNamesAreDropped) {
  std::vector<std::string> files = {"q.exe", "shared.dll", "Docs\\Manual.txt", "own.txt"};
  DropFilesNamedIn(files, {"SHARED.DLL", "docs\\manual.txt", "other.txt"});
  EXPECT_EQ(files, (std::vector<std::string>{"q.exe", "own.txt"}));
  DropFilesNamedIn(files, {});
  EXPECT_EQ(files.size(), 2u);

  std::vector<std::string> many, theirs;
  for (int i = 0; i < 100000; ++i) many.push_back("f" + std::to_string(i));
  for (int i = 0; i < 100000; i += 2) theirs.push_back("F" + std::to_string(i));
  DropFilesNamedIn(many, theirs);
  ASSERT_EQ(many.size(), 50000u);
  EXPECT_EQ(many.front(), "f1");
}

}  // namespace
}  // namespace kestrin
