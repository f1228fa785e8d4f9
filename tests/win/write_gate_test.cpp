// The gate that every write and removal passes, against Wine's real folders: the shell's and
// Windows' own folders are shared and never removed, whole or empty; a product's own tree goes
// whole, read-only files too; an empty folder goes and one with content stays; a file removal
// never takes a folder.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/write_gate.h"
#include "tests/support/file_bytes.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

const fs::path kTop = "C:\\kestrin-gate-test";

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

void Write(const fs::path& path, const std::string& text) {
  test::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class WriteGate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(kTop, ignored);
  }
  void TearDown() override { SetUp(); }
};

// Shared: the roots, the shell's folders, the folders that hold them and Windows' own below them,
// spelt in any case and with a trailing backslash; a product's own folder beside them is not.
TEST_F(WriteGate, SharedFoldersAreTheShellsAndWindowsOwn) {
  const std::string appData = ShellFolder(CSIDL_APPDATA), programs = ShellFolder(CSIDL_PROGRAMS);
  ASSERT_FALSE(appData.empty());
  for (const std::string& folder :
       {std::string("C:\\"), std::string("c:"), appData, appData + "\\Microsoft", appData + "\\MICROSOFT\\",
        ShellFolder(CSIDL_STARTUP), programs + "\\StartUp", ShellFolder(CSIDL_SENDTO), programs,
        ShellFolder(CSIDL_COMMON_PROGRAMS), ShellFolder(CSIDL_LOCAL_APPDATA) + "\\Microsoft", ShellFolder(CSIDL_WINDOWS),
        ShellFolder(CSIDL_PROFILE) + "\\.."}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(IsSharedFolder(folder));
  }
  for (const std::string& folder : {appData + "\\Example Data", programs + "\\Example", kTop.string() + "\\Product"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(IsSharedFolder(folder));
  }
}

// A shared folder is never removed, as a tree or when empty: the Startup folder keeps another
// program's shortcut, and an empty shared folder stays.
TEST_F(WriteGate, SharedFoldersAreNeverRemoved) {
  const fs::path startup = ShellFolder(CSIDL_STARTUP);
  ASSERT_FALSE(startup.empty());
  Write(startup / "kestrin-gate-other.lnk", "another program's");
  EXPECT_FALSE(RemoveOwnTree(startup.string()));
  EXPECT_TRUE(fs::exists(startup / "kestrin-gate-other.lnk"));
  fs::remove(startup / "kestrin-gate-other.lnk");
  const fs::path sendTo = ShellFolder(CSIDL_SENDTO);
  ASSERT_FALSE(sendTo.empty());
  fs::create_directories(sendTo);
  EXPECT_FALSE(RemoveEmptyFolder(sendTo.string()));
  EXPECT_TRUE(fs::is_directory(sendTo));
}

// The product's own: a whole tree with a read-only file goes; an empty folder goes, one with
// content stays; a file removal leaves a folder of that name; what is not there counts as gone.
TEST_F(WriteGate, OwnFoldersAndFilesAreRemoved) {
  Write(kTop / "Data" / "deep" / "settings.ini", "settings");
  Write(kTop / "Data" / "locked.txt", "read-only");
  SetFileAttributesA((kTop / "Data" / "locked.txt").string().c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(RemoveOwnTree((kTop / "Data").string()));
  EXPECT_FALSE(fs::exists(kTop / "Data"));
  EXPECT_TRUE(RemoveOwnTree((kTop / "Data").string()));

  Write(kTop / "Group" / "other.lnk", "another product's shortcut");
  EXPECT_FALSE(RemoveEmptyFolder((kTop / "Group").string()));
  EXPECT_TRUE(fs::exists(kTop / "Group" / "other.lnk"));
  EXPECT_FALSE(RemoveOwnFile((kTop / "Group").string()));
  EXPECT_TRUE(RemoveOwnFile((kTop / "Group" / "other.lnk").string()));
  EXPECT_TRUE(RemoveEmptyFolder((kTop / "Group").string()));
  EXPECT_FALSE(fs::exists(kTop / "Group"));
  EXPECT_TRUE(RemoveOwnFile((kTop / "none.txt").string()));
}

// The parts below a base are looked at for links; with none, every path is reached, and the last
// folder found clear is remembered.
TEST_F(WriteGate, PathsWithoutLinksAreReached) {
  fs::create_directories(kTop / "a" / "b");
  const std::string base = kTop.string() + "\\";
  std::string checked;
  EXPECT_TRUE(ReachedWithoutLink(base, "a\\b\\file.txt", checked));
  EXPECT_EQ(checked, "a\\b");
  EXPECT_TRUE(ReachedWithoutLink(base, "file.txt", checked));
  EXPECT_FALSE(IsLinkPath(base + "a"));
  EXPECT_FALSE(IsLinkPath(base + "missing"));
}

}  // namespace
}  // namespace kestrin
