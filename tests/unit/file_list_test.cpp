// The list of installed files and the Start menu group check: what the uninstaller may remove.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/paths.h"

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
                           "D C:\\Tools\\..\r\nD ..\r\nD C:\\\r\nD c:\\tools\r\nD sub\r\n";
  InstalledFiles list;
  ASSERT_TRUE(ParseFileList(text, kFolder, list));
  EXPECT_EQ(list.files, std::vector<std::string>{"app.exe"});
  EXPECT_EQ(list.folders, (std::vector<std::string>{"c:\\tools", "sub"}));
}

TEST(FileList, RefusesTextWithoutTheHeader) {
  InstalledFiles list;
  EXPECT_FALSE(ParseFileList("F app.exe\r\n", kFolder, list));
  EXPECT_FALSE(ParseFileList("", kFolder, list));
  EXPECT_TRUE(list.files.empty());
}

TEST(FileList, MergeAddsWhatIsMissingIgnoringCase) {
  InstalledFiles list{{"App.exe"}, {"."}};
  MergeFileLists(list, InstalledFiles{{"app.exe", "old.dll"}, {".", "docs"}});
  EXPECT_EQ(list.files, (std::vector<std::string>{"App.exe", "old.dll"}));
  EXPECT_EQ(list.folders, (std::vector<std::string>{".", "docs"}));
}

TEST(GroupPath, OnlyFoldersBelowPrograms) {
  const struct {
    const char* group;
    bool safe;
  } cases[] = {{"\\Example", true}, {"\\Vendor\\Example", true}, {"Example", true}, {"\\Ex.ample", true},
               {"", false},         {"\\", false},              {"\\\\", false},  {"\\..", false},
               {"\\.", false},      {"\\Example\\..", false},   {"\\. .", false}, {"\\ ", false},
               {"\\...", false},    {"\\C:\\x", false},         {"C:", false},    {"\\\\server\\share", false},
               {"/../x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSafeGroupPath(c.group), c.safe) << c.group;
}

}  // namespace
}  // namespace kestrin
