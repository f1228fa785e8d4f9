// The installation record in Wine's registry and the shortcut files read back through the
// shell-link object, as the finishing phase writes them.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/install_engine.h"
#include "engine/uninstall_command.h"
#include "package/wide_text.h"
#include "helpers/registry_helpers.h"
#include "helpers/setup_switches.h"
#include "helpers/system_locations.h"
#include "tests/support/shell_link_reader.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// The product a test installs; each test changes just the fields it is about. The Start menu
// folder starts with a backslash because it is appended directly to Programs(), which ends without
// one.
struct Settings {
  std::string programName = "Record Test";
  std::string mainExe = "record.exe";
  std::string startMenuFolder = "\\Record Test";
  std::string appDataFolder = "RecordData";
  std::vector<std::pair<std::string, std::string>> extras;  // file, caption
};

// Packs the settings into the fixed record the engine takes. The braces zero it first, so unused
// extra entries stay empty. The loop does not check the arrays' size; the tests pass six extras at
// most.
TInstallInfo MakeInfo(const Settings& s) {
  TInstallInfo info{};
  WriteShortString(info.Marker, kInstallMarker);
  WriteShortString(info.ProgramName, s.programName);
  WriteShortString(info.MainExe, s.mainExe);
  WriteShortString(info.StartMenuFolder, s.startMenuFolder);
  WriteShortString(info.AppDataFolder, s.appDataFolder);
  for (std::size_t i = 0; i < s.extras.size(); ++i) {
    WriteShortString(info.ExtraFiles[i], s.extras[i].first);
    WriteShortString(info.ExtraNames[i], s.extras[i].second);
  }
  return info;
}

InstallTexts TextsOf(const TInstallInfo& info) {
  InstallTexts texts;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns one.
  EXPECT_TRUE(DecodeInstallTexts(info, SystemAnsiToUtf8, texts));
  return texts;
}

// Adds the separator only if the Start menu path lacks one. The path must not be empty, since
// back() on an empty string is undefined.
std::string Programs() { return GetCommonStartMenu().value + (GetCommonStartMenu().value.back() == '\\' ? "" : "\\") + "Programs"; }
// Ends with a backslash, unlike Programs(), so file names are appended directly.
std::string Desktop() { return GetDesktopFolder().value + "\\"; }

std::set<std::string> LinksIn(const std::string& folder) {
  std::set<std::string> names;
  // With the error code, a folder that cannot be opened gives an empty set instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();  // ".lnk" alone has no extension to fs
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lnk") == 0) names.insert(name);
  }
  return names;
}

// Both keys lie under HKEY_LOCAL_MACHINE. The first is completed with the main program's file
// name, the second with the product's name, so a test has two keys to delete.
const std::string kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const std::string kUninstall = "software\\microsoft\\windows\\currentversion\\uninstall\\";

// Six values go under the App Paths key, counting its unnamed default value, and two under the
// uninstall key.
TEST(InstallRecord, WritesTheEightValues) {
  for (const char* dir : {"C:\\Apps", "C:\\Apps\\"}) {
    SCOPED_TRACE(dir);
    Settings s;
    TInstallInfo info = MakeInfo(s);
    const InstallTexts texts = TextsOf(info);
    tinstallengine engine(info, texts, nullptr);
    engine.InstallDir = dir;
    EXPECT_TRUE(engine.WriteInstallRecord().ok());
    EXPECT_EQ(engine.RegFile, nullptr);

    const std::string app = kAppPaths + "record.exe";
    // Both spellings of the folder must give a single backslash before the file name, while Path
    // below keeps the folder as typed.
    EXPECT_EQ(ReadLocalMachineString(app, "", "?").value, "C:\\Apps\\record.exe");
    EXPECT_EQ(ReadLocalMachineString(app, "Path", "?").value, dir) << "as the user typed it";
    EXPECT_EQ(ReadLocalMachineString(app, "Displayname", "?").value, "Record Test");
    EXPECT_EQ(ReadLocalMachineString(app, "Startpath", "?").value, "\\Record Test");
    EXPECT_EQ(ReadLocalMachineString(app, "Desktop", "?").value, Desktop() + "Record Test.lnk");
    EXPECT_EQ(ReadLocalMachineString(app, "AppData", "?").value, "RecordData");
    EXPECT_EQ(ReadLocalMachineString(kUninstall + "Record Test", "DisplayName", "?").value, "Record Test");
    // Quoting is decided for each argument: record.exe has no blank and stays bare, while the
    // product's blank puts the whole switch in quotes, not just the name.
    EXPECT_EQ(ReadLocalMachineString(kUninstall + "Record Test", "UninstallString", "?").value,
              GetWindowsDir() + "\\kestrun.exe -ui record.exe \"/PRODUCT=Record Test\"");
    // Deleted inside the loop, so the second pass cannot read values the first one left behind.
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, app);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstall + "Record Test");
  }
}

// The colon and question mark are not allowed in file names but are fine in the registry. The key
// and the command therefore keep "Bad: Name?", and only the shortcut's path is reduced to "Bad
// Name.lnk".
TEST(InstallRecord, NamesWithBlanksAreQuotedInTheUninstallCommand) {
  Settings s;
  s.mainExe = "My App.exe";
  s.programName = "Bad: Name?";
  s.appDataFolder = "";
  TInstallInfo info = MakeInfo(s);
  const InstallTexts texts = TextsOf(info);
  tinstallengine engine(info, texts, nullptr);
  engine.InstallDir = "C:\\My Apps";
  EXPECT_TRUE(engine.WriteInstallRecord().ok());
  const std::string app = kAppPaths + "My App.exe";
  EXPECT_EQ(ReadLocalMachineString(kUninstall + "Bad: Name?", "UninstallString", "?").value,
            GetWindowsDir() + "\\kestrun.exe -ui \"My App.exe\" \"/PRODUCT=Bad: Name?\"");
  EXPECT_EQ(ReadLocalMachineString(app, "Desktop", "?").value, Desktop() + "Bad Name.lnk");
  EXPECT_EQ(ReadLocalMachineString(app, "AppData", "?").value, "") << "an empty value is still written";
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, app);
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstall + "Bad: Name?");

  // Nothing here holds a blank, so nothing is quoted, and without a scope argument neither /X64
  // nor /CURRENTUSER is added.
  EXPECT_EQ(UninstallCommand("C:\\WINDOWS\\kestrun.exe", "app.exe", "App"),
            "C:\\WINDOWS\\kestrun.exe -ui app.exe /PRODUCT=App");
}

// The uninstaller gets back exactly the main program and the product the command names, split as
// Windows splits a command line, whatever blanks, quotes and backslashes the names hold; /X64
// exactly when the record lies in the 64-bit registry view (an x64 product's), and /CURRENTUSER
// exactly when it is the current user's (a per-user installation's).
TEST(InstallRecord, TheUninstallCommandNamesTheProductAsOneArgument) {
  for (const bool perUser : {false, true})
  for (const REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)})
  for (const char* product : {"App", "My App", "Say \"Hi\" Editor", "Trailing\\", "a\\\"b \\\\\" c", "Tab\there"}) {
    SCOPED_TRACE(testing::Message() << product << ", view " << view << (perUser ? ", per user" : ""));
    const InstallScope scope{perUser, view};
    const std::string command = UninstallCommand("C:\\My Windows\\kestrun.exe", "My App.exe", product, scope);
    int count = 0;
    // Windows reads 2n+1 backslashes before a quote as n backslashes and a literal quote. The
    // product a\"b \\" c therefore needs three backslashes before its first quote and five before
    // its second. Blanks and tabs separate arguments unless they are quoted.
    LPWSTR* split = CommandLineToArgvW(Widen(command).c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> arguments;
    for (int k = 0; k < count; ++k) arguments.push_back(Narrow(split[k]));
    // The array and its strings are one block, so this single call frees everything; the texts
    // were copied out before it.
    LocalFree(split);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments.front(), "C:\\My Windows\\kestrun.exe");
    // The first element is the program's own path, not a switch.
    arguments.erase(arguments.begin());
    const SetupSwitches switches = ParseSetupSwitches(arguments, command);
    EXPECT_TRUE(switches.error.empty()) << switches.error;
    EXPECT_TRUE(switches.uninstall);
    EXPECT_EQ(switches.mainExe, "My App.exe");
    EXPECT_EQ(switches.product, product) << command;
    EXPECT_EQ(switches.x64, view == KEY_WOW64_64KEY) << command;
    EXPECT_EQ(switches.currentUser, perUser) << command;
    EXPECT_FALSE(switches.allUsers) << command;
  }
}

// Creates real shortcuts and cleans them up. Create() runs the engine's shortcut step and notes
// the folders and desktop links it should leave; a test that runs the engine itself has to note
// them or remove them on its own.
class Shortcuts : public ::testing::Test {
 protected:
  void TearDown() override {
    // Neither call treats a missing path as an error, so entries may be listed twice or never have
    // been created.
    for (const std::string& folder : made_) fs::remove_all(folder);
    for (const std::string& link : desktopLinks_) fs::remove(link);
  }
  // Runs the shortcut step and remembers what to remove.
  std::string Create(const Settings& s, const std::string& installDir = "C:\\Apps\\Record") {
    TInstallInfo info = MakeInfo(s);
    const InstallTexts texts = TextsOf(info);
    tinstallengine engine(info, texts, nullptr);
    engine.InstallDir = installDir;
    EXPECT_TRUE(engine.CreateShortcuts().ok());
    // Notes the top level of the group, so nested groups go completely: the search starts after
    // the leading backslash, and "\Tools\Backup" is cut at position 6 to "\Tools". An empty group
    // must be skipped, or the teardown would delete the whole Programs folder.
    if (!s.startMenuFolder.empty()) made_.push_back(Programs() + s.startMenuFolder.substr(0, s.startMenuFolder.find('\\', 1)));
    desktopLinks_.push_back(Desktop() + StripInvalid(s.programName) + ".lnk");
    return engine.GroupFolder;
  }
  // Drops the nine characters Windows forbids in file names and keeps everything else, blanks
  // included: "Backup: Pro" becomes "Backup Pro".
  static std::string StripInvalid(std::string text) {
    std::string out;
    for (char c : text)
      if (std::string("\\/:*?\"<>|").find(c) == std::string::npos) out += c;
    return out;
  }
  std::vector<std::string> made_, desktopLinks_;
};

TEST_F(Shortcuts, GroupHoldsMainExtrasAndUninstall) {
  Settings s;
  // The first entry without a file name ends the list, so the one after it gets no shortcut. That
  // leaves four extras plus the main and uninstall links, six in all.
  s.extras = {{"help.chm", "Help"}, {"docs\\guide.pdf", "Guide"}, {"tool.exe", "Tool"}, {"x.txt", "X"},
              {"", "never"}, {"after.txt", "After an empty entry"}};
  const std::string group = Create(s, "C:\\Apps\\Record\\");
  EXPECT_EQ(group, Programs() + "\\Record Test\\");
  EXPECT_EQ(LinksIn(group), (std::set<std::string>{"Record Test.lnk", "Help.lnk", "Guide.lnk", "Tool.lnk", "X.lnk",
                                                   "Uninstall Record Test.lnk"}));
  test::LinkFields main = test::ReadLink(group + "Record Test.lnk");
  EXPECT_EQ(main.target, "C:\\Apps\\Record\\record.exe");
  EXPECT_EQ(main.arguments, "");
  EXPECT_EQ(main.description, "Record Test");
  EXPECT_EQ(main.workingFolder, "C:\\Apps\\Record") << "a typed trailing backslash makes no difference";
  test::LinkFields guide = test::ReadLink(group + "Guide.lnk");
  EXPECT_EQ(guide.target, "C:\\Apps\\Record\\docs\\guide.pdf");
  test::LinkFields uninstall = test::ReadLink(group + "Uninstall Record Test.lnk");
  // A link stores program and arguments apart, so the uninstall command is checked here in two
  // pieces.
  EXPECT_EQ(uninstall.target, GetWindowsDir() + "\\kestrun.exe");
  EXPECT_EQ(uninstall.arguments, "-ui record.exe \"/PRODUCT=Record Test\"");
  EXPECT_EQ(uninstall.description, "Uninstall Record Test");
  EXPECT_EQ(uninstall.workingFolder, GetWindowsDir());
  test::LinkFields desktop = test::ReadLink(Desktop() + "Record Test.lnk");
  EXPECT_EQ(desktop.target, "C:\\Apps\\Record\\record.exe");
  EXPECT_EQ(desktop.workingFolder, "C:\\Apps\\Record");
}

TEST_F(Shortcuts, SixExtrasAndAnEmptyCaption) {
  Settings s;
  s.startMenuFolder = "\\Tools\\Backup";
  // Only an empty file name ends the list. An empty caption does not, so the sixth extra still
  // gets a link, named just ".lnk".
  s.extras = {{"1.txt", "One"}, {"2.txt", "Two"}, {"3.txt", "Three"}, {"4.txt", "Four"}, {"5.txt", "Five"}, {"6.txt", ""}};
  const std::string group = Create(s);
  EXPECT_EQ(group, Programs() + "\\Tools\\Backup\\");
  std::set<std::string> links = LinksIn(group);
  EXPECT_EQ(links.size(), 8u) << "main, six extras, uninstall";
  EXPECT_TRUE(links.count(".lnk"));
  test::LinkFields unnamed = test::ReadLink(group + ".lnk");
  EXPECT_EQ(unnamed.target, "C:\\Apps\\Record\\6.txt");
  EXPECT_EQ(unnamed.description, "");
}

// The main link's file name keeps the outer blanks, while its description and the uninstall link's
// name and description are trimmed. The /PRODUCT switch carries the name unchanged, blanks and
// colon included.
TEST_F(Shortcuts, NamesKeepTheirBlanksAndLoseInvalidCharacters) {
  Settings s;
  s.programName = "  Backup: Pro ";
  s.mainExe = "My App.exe";
  s.startMenuFolder = "\\Backup Pro";
  const std::string group = Create(s);
  test::LinkFields main = test::ReadLink(group + "  Backup Pro .lnk");
  // Stops here if the link is missing, since its other fields would say nothing.
  ASSERT_TRUE(main.loaded);
  EXPECT_EQ(main.description, "Backup: Pro");
  test::LinkFields uninstall = test::ReadLink(group + "Uninstall Backup Pro.lnk");
  ASSERT_TRUE(uninstall.loaded);
  EXPECT_EQ(uninstall.description, "Uninstall Backup: Pro");
  EXPECT_EQ(uninstall.arguments, "-ui \"My App.exe\" \"/PRODUCT=  Backup: Pro \"");
}

// What the shortcut step made is the product's, and the record says so: its shortcuts and the group
// folders it made, not one that was there already; the application data, which is not there yet,
// is the product's too. A group that is a folder of Windows' own (Startup) is refused before any
// shortcut is written.
TEST_F(Shortcuts, TheRecordNamesWhatTheStepMadeAndASharedGroupIsRefused) {
  Settings s;
  s.startMenuFolder = "\\Owned Vendor\\Owned Product";
  const std::string vendor = Programs() + "\\Owned Vendor";
  // The vendor folder exists before the step runs, so the record must list only the product folder
  // below it.
  fs::create_directories(vendor);
  made_.push_back(vendor);
  desktopLinks_.push_back(Desktop() + "Record Test.lnk");
  std::error_code ignored;
  // The application data counts as the product's only if it is absent at this point, so leftovers
  // of an earlier run have to go.
  fs::remove_all(GetAppDataFolder().value + "\\" + s.appDataFolder, ignored);
  {
    TInstallInfo info = MakeInfo(s);
    const InstallTexts texts = TextsOf(info);
    tinstallengine engine(info, texts, nullptr);
    engine.InstallDir = "C:\\Apps\\Record";
    ASSERT_TRUE(engine.CreateShortcuts().ok());
    // Comes after the shortcut step, because it records what that step made.
    ASSERT_TRUE(engine.WriteOwnership().ok());
  }
  std::set<std::string> entries;
  const std::string owned = ReadLocalMachineString(kAppPaths + "record.exe", "Owned", "").value;
  // Splits at each bar. The last piece has no bar after it, so find gives npos, min turns that
  // into the size, and start then passes the size and ends the loop. For "A|B" the pieces start at
  // 0 and 2, and start becomes 4. An empty value yields one empty entry.
  for (std::size_t start = 0; start <= owned.size();) {
    const std::size_t end = std::min(owned.find('|', start), owned.size());
    entries.insert(owned.substr(start, end - start));
    start = end + 1;
  }
  const std::string group = vendor + "\\Owned Product";
  // L marks a shortcut, D a folder the step made and A the application data. Comparing sets leaves
  // the order open but rejects extra entries, such as the vendor folder.
  EXPECT_EQ(entries, (std::set<std::string>{"L" + group + "\\Record Test.lnk", "L" + group + "\\Uninstall Record Test.lnk",
                                            "L" + Desktop() + "Record Test.lnk", "D" + group, "A"}))
      << owned;
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kAppPaths + "record.exe");

  s.startMenuFolder = "\\StartUp";
  for (const char* link : {"\\StartUp\\Record Test.lnk", "\\StartUp\\Uninstall Record Test.lnk"})
    fs::remove(Programs() + link, ignored);  // of a run before
  TInstallInfo info = MakeInfo(s);
  const InstallTexts texts = TextsOf(info);
  // The engine is run directly here: Create() expects success and would also list the real Startup
  // folder for deletion in the teardown.
  tinstallengine engine(info, texts, nullptr);
  engine.InstallDir = "C:\\Apps\\Record";
  const Result made = engine.CreateShortcuts();
  EXPECT_EQ(made.error, "The Start menu group is a folder of Windows or of many programs");
  EXPECT_FALSE(fs::exists(Programs() + "\\StartUp\\Record Test.lnk"));
}

// The links land directly in Programs, which the teardown must not remove, so the test deletes its
// two links itself.
TEST_F(Shortcuts, EmptyStartMenuFolderUsesThePrograms) {
  Settings s;
  s.startMenuFolder = "";
  s.programName = "Kestrin Direct Test";
  const std::string group = Create(s);
  EXPECT_EQ(group, Programs() + "\\");
  EXPECT_TRUE(test::ReadLink(group + "Kestrin Direct Test.lnk").loaded);
  fs::remove(group + "Kestrin Direct Test.lnk");
  fs::remove(group + "Uninstall Kestrin Direct Test.lnk");
}

}  // namespace
}  // namespace kestrin
