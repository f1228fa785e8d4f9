// The destination folder as typed, made a full path; and the folders the uninstaller never
// deletes as a whole. Under Wine, with its real folders.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "helpers/install_folder.h"
#include "helpers/protected_folders.h"

namespace kestrin {
namespace {

// SHGFP_TYPE_CURRENT asks for the folder's present place, not its default one. A failed lookup
// gives an empty string, which is why the tests assert on the Windows and profile folders before
// deriving other paths from them.
std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

TEST(InstallFolder, TypedFoldersAreMadeFullPathsOrRefused) {
  // "C:\" takes three characters, so this path is exactly kMaxInstallFolder long and still
  // accepted; the case with one more "y" is the first to be too long.
  const std::string longest = "C:\\" + std::string(kMaxInstallFolder - 3, 'x');
  // Outer blanks and a trailing backslash are dropped, but a root keeps its backslash. Slashes
  // turn round and dots are resolved without touching the case: "c:/apps/x/../y/." becomes
  // "c:\apps\y". Only blanks are trimmed, so " \t" leaves a tab and counts as relative, while "
  // " leaves nothing and counts as empty.
  const struct {
    std::string typed;
    FolderProblem problem;
    std::string folder;
  } cases[] = {
      {"C:\\Apps", FolderProblem::None, "C:\\Apps"},
      {"  C:\\Apps\\  ", FolderProblem::None, "C:\\Apps"},
      {"c:/apps/x/../y/.", FolderProblem::None, "c:\\apps\\y"},
      {"C:\\", FolderProblem::None, "C:\\"},
      {"\\\\server\\share\\Apps", FolderProblem::None, "\\\\server\\share\\Apps"},
      {longest, FolderProblem::None, longest},
      {longest + "y", FolderProblem::TooLong, ""},
      {"C:\\" + std::string(300, 'x'), FolderProblem::TooLong, ""},
      {"", FolderProblem::Empty, ""},
      {" \t", FolderProblem::Relative, ""},
      {"   ", FolderProblem::Empty, ""},
      {"Temp", FolderProblem::Relative, ""},
      {"relapp\\sub", FolderProblem::Relative, ""},
      {"C:relapp", FolderProblem::Relative, ""},
      {"\\relapp", FolderProblem::Relative, ""},
      {"..\\x", FolderProblem::Relative, ""},
      {"\\\\?\\C:\\Apps", FolderProblem::Relative, ""},
      {"\\\\.\\C:\\Apps", FolderProblem::Relative, ""},
      {"C:\\a|b", FolderProblem::Invalid, ""},
      {"C:\\a\"b", FolderProblem::Invalid, ""},
      {"C:\\a:b", FolderProblem::Invalid, ""},
      {"C:\\a*", FolderProblem::Invalid, ""},
      {"C:\\a\tb", FolderProblem::Invalid, ""},
      {"C:\\Apps\\NUL", FolderProblem::Invalid, ""},
      {"C:\\Apps\\com1", FolderProblem::Invalid, ""},
  };
  for (const auto& c : cases) {
    // The seeded text shows that a refused folder leaves the caller's string alone.
    std::string folder = "unchanged";
    EXPECT_EQ(NormaliseInstallFolder(c.typed, folder), c.problem) << "\"" << c.typed << "\"";
    EXPECT_EQ(folder, c.problem == FolderProblem::None ? c.folder : "unchanged") << "\"" << c.typed << "\"";
  }
}

// The destination chosen: normalised, and then neither the Windows folder nor a drive's or share's
// root, in whatever spelling; a folder below either is the program's own.
TEST(InstallFolder, TheWindowsFolderAndRootsAreRefused) {
  const std::string windows = ShellFolder(CSIDL_WINDOWS);
  ASSERT_FALSE(windows.empty());
  std::string lower = windows;
  // The cast matters: tolower is undefined for negative values, which a plain char can hold for
  // letters beyond ASCII.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The check has to follow normalisation: "C:\Apps\.." only shows itself as the root "C:\" once
  // the dots are resolved, and System32\.. as the Windows folder. A problem found while
  // normalising, as with "Apps", is reported as it is.
  const struct {
    std::string typed;
    FolderProblem problem;
  } cases[] = {
      {"C:\\", FolderProblem::Shared},
      {"c:/", FolderProblem::Shared},
      {"  C:\\.\\  ", FolderProblem::Shared},
      {"C:\\Apps\\..", FolderProblem::Shared},
      {"\\\\server\\share", FolderProblem::Shared},
      {windows, FolderProblem::Shared},
      {lower + "\\", FolderProblem::Shared},
      {windows + "\\System32\\..", FolderProblem::Shared},
      {windows + "\\Kestrin Tools", FolderProblem::None},
      {"C:\\Apps", FolderProblem::None},
      {"\\\\server\\share\\Apps", FolderProblem::None},
      {"Apps", FolderProblem::Relative},
  };
  for (const auto& c : cases) {
    std::string folder = "unchanged";
    EXPECT_EQ(ChooseInstallFolder(c.typed, folder), c.problem) << "\"" << c.typed << "\"";
    if (c.problem != FolderProblem::None) EXPECT_EQ(folder, "unchanged") << "\"" << c.typed << "\"";
  }
  EXPECT_NE(FolderProblemText(FolderProblem::Shared).find("Windows folder"), std::string::npos);
}

TEST(InstallFolder, AFileInTheWayIsNotAFolder) {
  std::filesystem::create_directories("C:\\kestrin-folder-test");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // checks.
  std::ofstream("C:\\kestrin-folder-test\\file.txt") << "x";
  std::string folder;
  EXPECT_EQ(NormaliseInstallFolder("C:\\kestrin-folder-test\\file.txt", folder), FolderProblem::Invalid);
  // A file as a parent level is refused as well, whereas levels that do not exist yet, as in the
  // next case, are accepted.
  EXPECT_EQ(NormaliseInstallFolder("C:\\kestrin-folder-test\\file.txt\\sub", folder), FolderProblem::Invalid);
  EXPECT_EQ(NormaliseInstallFolder("C:\\kestrin-folder-test\\new\\sub", folder), FolderProblem::None);
  std::filesystem::remove_all("C:\\kestrin-folder-test");
}

TEST(ProtectedFolders, AFolderThatIsOrHoldsOneIsProtected) {
  const std::string profile = ShellFolder(CSIDL_PROFILE);
  ASSERT_FALSE(profile.empty());
  // Spelling must not matter: a trailing backslash, a drive without one and a path through ".."
  // all count. The empty string is protected too, so a shell folder this machine lacks does not
  // fail the test.
  const std::string protectedOnes[] = {
      "C:\\", "c:", "\\\\server\\share", ShellFolder(CSIDL_WINDOWS), ShellFolder(CSIDL_SYSTEM),
      ShellFolder(CSIDL_PROGRAM_FILES), ShellFolder(CSIDL_PROGRAM_FILES) + "\\", ShellFolder(CSIDL_COMMON_APPDATA),
      profile, profile.substr(0, profile.find_last_of('\\')),  // the profiles root
      ShellFolder(CSIDL_PERSONAL), ShellFolder(CSIDL_LOCAL_APPDATA), ShellFolder(CSIDL_DESKTOPDIRECTORY),
      ShellFolder(CSIDL_COMMON_DOCUMENTS), ShellFolder(CSIDL_COMMON_PROGRAMS),
      ShellFolder(CSIDL_SYSTEM) + "\\..",  // the Windows folder again
      ""};
  for (const std::string& folder : protectedOnes) EXPECT_TRUE(IsProtectedFolder(folder)) << folder;

  // Protection covers the listed folders and what holds them, not what lies below: a product's own
  // folder inside Program Files can be deleted as a whole.
  const std::string productOnes[] = {"C:\\Tools\\Example", ShellFolder(CSIDL_PROGRAM_FILES) + "\\Example",
                                     ShellFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\Example",
                                     ShellFolder(CSIDL_PERSONAL) + "\\My Tools"};
  for (const std::string& folder : productOnes) EXPECT_FALSE(IsProtectedFolder(folder)) << folder;
}

}  // namespace
}  // namespace kestrin
