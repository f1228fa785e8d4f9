// 64-bit and per-user installations end to end: the real setup.exe under Wine, on packages whose
// extension record says architecture = x64 or a scope, installed silently and through the wizard,
// checked in the registry's two views and hives and on disk, and removed again with the recorded
// uninstall command. Running without administrator rights is the environment variable
// KESTRIN_TEST_NO_MACHINE_RIGHTS (helpers/machine_rights.h): under Wine every process has them.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "helpers/system_locations.h"
#include "package/extension_record.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"

namespace kestrin::e2e {
namespace {

const fs::path kWork = "C:\\kestrin-e2e";
const std::string kName = "Scope Example";
// The product's record: the App Paths key of its main program, its Uninstall key.
const std::string kAppKey = kAppPaths + "app.exe";
const std::string kUninstallEntry = kUninstall + kName;
const char kNoRights[] = "KESTRIN_TEST_NO_MACHINE_RIGHTS";

// Whether key below HKEY_LOCAL_MACHINE in view holds a value name (which may be empty).
bool HasValue(REGSAM view, const std::string& key, const char* name) {
  HKEY opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return false;
  const bool has = RegQueryValueExA(opened, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return has;
}

// Whether Windows is 64-bit: only then is there a folder for 32-bit system files.
bool Is64BitWindows() {
  wchar_t wow[MAX_PATH];
  return GetSystemWow64DirectoryW(wow, MAX_PATH) != 0;
}

// A folder as Explorer records it below root.
std::string ExplorerFolder(HKEY root, const char* name) {
  return RegistryText(root, 0, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name);
}

// Every key, value name and value below key, as one line each: what a per-user run must leave as
// it was.
void Snapshot(HKEY key, const std::string& path, std::map<std::string, std::string>& lines) {
  char name[256];
  BYTE data[2048];
  for (DWORD k = 0;; ++k) {
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
    const LONG status = RegEnumValueA(key, k, name, &nameSize, nullptr, &type, data, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_SUCCESS) lines[path + "|" + name] = std::string(reinterpret_cast<char*>(data), dataSize);
  }
  for (DWORD k = 0;; ++k) {
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(key, k, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    lines[path + "\\" + name] = "";
    HKEY sub;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      Snapshot(sub, path + "\\" + name, lines);
      RegCloseKey(sub);
    }
  }
}

std::map<std::string, std::string> MachineRegistry() {
  std::map<std::string, std::string> lines;
  for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)}) {
    HKEY software;
    // Where the record, the uninstall entries and the all-users shortcuts' folders are kept.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ | view,
                      &software) != ERROR_SUCCESS)
      continue;
    std::map<std::string, std::string> one;
    Snapshot(software, "", one);
    RegCloseKey(software);
    for (auto& [line, data] : one) lines[std::to_string(view) + line] = data;
  }
  return lines;
}

// The files of a folder, with their sizes and times (the uninstaller of all users would lie there).
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code ignored;
    files[it->path().string()] = std::to_string(it->is_regular_file(ignored) ? it->file_size(ignored) : 0) + "/" +
                                 std::to_string(it->last_write_time(ignored).time_since_epoch().count());
  }
  return files;
}

class Scope : public E2eFixture {
 protected:
  Scope() : E2eFixture(kWork) {}

  void SetUp() override {
    SetEnvironmentVariableA(kNoRights, nullptr);
    E2eFixture::SetUp();
  }
  void TearDown() override {
    SetEnvironmentVariableA(kNoRights, nullptr);
    E2eFixture::TearDown();
  }

  static std::string MachineFolder(REGSAM view) {
    return RegistryText(HKEY_LOCAL_MACHINE, view, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir") +
           "\\Scope";
  }
  static std::string UserFolder() { return ExplorerFolder(HKEY_CURRENT_USER, "Local AppData") + "\\Programs\\Scope"; }

  // Whatever a run of these tests may leave, in both hives and views.
  void Clean() override {
    std::error_code ignored;
    for (const std::string& folder : {MachineFolder(KEY_WOW64_32KEY), MachineFolder(KEY_WOW64_64KEY), UserFolder(),
                                      ExplorerFolder(HKEY_LOCAL_MACHINE, "Common Start Menu") + "\\Programs\\Scope",
                                      ExplorerFolder(HKEY_CURRENT_USER, "Start Menu") + "\\Programs\\Scope"})
      fs::remove_all(folder, ignored);
    fs::remove(ExplorerFolder(HKEY_CURRENT_USER, "Desktop") + "\\" + kName + ".lnk", ignored);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)})
        for (const std::string& key : {kAppKey, kUninstallEntry}) DeleteKeyTree(root, view, key);
    fs::remove_all(kWork, ignored);
  }

  std::string MakeSetup(const std::string& architecture, const std::string& scope) {
    std::vector<PackageSource> sources = {{"app.exe", "", product_}};
    test::WriteAll(kWork / "readme.txt", std::vector<uint8_t>{'R', '\r', '\n'});
    sources.push_back({"readme.txt", "\\docs", kWork / "readme.txt"});
    PackageSettings settings;
    settings.ProgramName = kName;
    settings.Version = "1.0";
    settings.MainExe = "app.exe";
    settings.DefaultSubdir = "\\Scope";
    settings.StartMenuFolder = "\\Scope";
    settings.Extension = {{kArchitectureKey, architecture}, {kScopeKey, scope}};
    return Pack(kWork / ("setup-" + architecture + "-" + scope + ".exe"), test::ReadAll(stub_), settings, sources);
  }
};

// Where an installation's record lies, and that it lies nowhere else.
void ExpectRecordOnlyIn(HKEY root, REGSAM view, const std::string& folder) {
  for (HKEY r : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (REGSAM v : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)}) {
      // HKEY_CURRENT_USER\Software is one for both views.
      const bool here = r == root && (v == view || r == HKEY_CURRENT_USER);
      SCOPED_TRACE(testing::Message() << (r == HKEY_CURRENT_USER ? "HKCU" : "HKLM") << " view " << v);
      // Wine keeps one App Paths key for both views, as Windows does for some keys.
      if (here || r != root) EXPECT_EQ(RegistryText(r, v, kAppKey, "Path"), here ? folder : "");
      EXPECT_EQ(RegistryText(r, v, kUninstallEntry, "InstallLocation"), here ? folder : "");
    }
}

// An x64 product from the 32-bit setup: the 64-bit Program Files and registry view, and its
// uninstall command (with /X64) finds it there. An x86 product, also from a 64-bit setup.exe, goes
// to the 32-bit places, and its command has no /X64. On 32-bit Windows an x64 product is refused
// before anything is written; the prefix of the 32-bit build is one, so there that is what is tested.
TEST_F(Scope, EachArchitectureGoesToItsOwnPlaces) {
  if (!Is64BitWindows()) {
    EXPECT_EQ(RunCommand("\"" + MakeSetup("x64", "") + "\" /S"), 3u);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, 0, kAppKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, 0, kUninstallEntry));
    EXPECT_FALSE(fs::exists(MachineFolder(0)));
    GTEST_SKIP() << "32-bit Windows: an x64 product is refused (exit 3); installing one needs a 64-bit prefix";
  }
  ASSERT_NE(MachineFolder(KEY_WOW64_64KEY), MachineFolder(KEY_WOW64_32KEY)) << "the prefix has one Program Files";
  const struct {
    const char* architecture;
    REGSAM view;
  } cases[] = {{"x64", KEY_WOW64_64KEY}, {"x86", KEY_WOW64_32KEY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.architecture);
    const REGSAM other = c.view == KEY_WOW64_64KEY ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    const std::string folder = MachineFolder(c.view);
    ASSERT_EQ(RunCommand("\"" + MakeSetup(c.architecture, "") + "\" /S"), 0u);
    EXPECT_TRUE(fs::exists(folder + "\\app.exe"));
    EXPECT_TRUE(fs::exists(folder + "\\docs\\readme.txt"));
    EXPECT_FALSE(fs::exists(MachineFolder(other)));
    ExpectRecordOnlyIn(HKEY_LOCAL_MACHINE, c.view, folder);
    // English, the package's only language, is recorded as "" in the same key as the record.
    EXPECT_TRUE(HasValue(c.view, kAppKey, "Language")) << "the language is recorded with the record";
    const std::string quiet = RegistryText(HKEY_LOCAL_MACHINE, c.view, kUninstallEntry, "QuietUninstallString");
    EXPECT_EQ(quiet.find(" /X64") != std::string::npos, c.view == KEY_WOW64_64KEY) << quiet;
    EXPECT_EQ(quiet.find(" /CURRENTUSER"), std::string::npos) << quiet;

    ASSERT_EQ(RunCommand(quiet), 0u);
    EXPECT_FALSE(fs::exists(folder));
    ExpectRecordOnlyIn(HKEY_LOCAL_MACHINE, c.view, "");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, c.view, kUninstallEntry));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, c.view, kAppKey));
    Clean();
    fs::create_directories(kWork);
  }
}

// A per-user installation by a user without administrator rights: the user's folders and hive
// only. Nothing below HKEY_LOCAL_MACHINE or in the Windows folder changes, installing or
// uninstalling, and the uninstaller removes its own copy and the temporary one it ran.
TEST_F(Scope, UserInstallWithoutRightsTouchesNothingOfTheMachine) {
  for (const char* architecture : {"x86", "x64"}) {
    SCOPED_TRACE(architecture);
    const std::string setup = MakeSetup(architecture, "user");
    wchar_t windows[MAX_PATH], temp[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    SetEnvironmentVariableA(kNoRights, "1");
    const auto registryBefore = MachineRegistry();
    const auto windowsBefore = Files(windows);
    const auto tempBefore = Files(temp);

    ASSERT_EQ(RunCommand("\"" + setup + "\" /S"), 0u);
    const std::string folder = UserFolder();
    EXPECT_TRUE(fs::exists(folder + "\\app.exe"));
    EXPECT_TRUE(fs::exists(folder + "\\kestrun.exe")) << "the uninstaller lies in the installed folder";
    ExpectRecordOnlyIn(HKEY_CURRENT_USER, 0, folder);
    const std::string group = ExplorerFolder(HKEY_CURRENT_USER, "Start Menu") + "\\Programs\\Scope";
    EXPECT_TRUE(fs::exists(group + "\\" + kName + ".lnk"));
    EXPECT_TRUE(fs::exists(group + "\\Uninstall " + kName + ".lnk"));
    const std::string quiet = RegistryText(HKEY_CURRENT_USER, 0, kUninstallEntry, "QuietUninstallString");
    EXPECT_LE(quiet.find(folder + "\\kestrun.exe"), 1u) << quiet;
    EXPECT_NE(quiet.find(" /CURRENTUSER"), std::string::npos) << quiet;
    EXPECT_TRUE(MachineRegistry() == registryBefore) << "HKEY_LOCAL_MACHINE changed";
    EXPECT_TRUE(Files(windows) == windowsBefore) << "the Windows folder changed";

    ASSERT_EQ(RunCommand(quiet), 0u);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder); })) << "the uninstaller's copy is left";
    EXPECT_FALSE(fs::exists(group));
    ExpectRecordOnlyIn(HKEY_CURRENT_USER, 0, "");
    EXPECT_TRUE(WaitFor([&] { return Files(temp) == tempBefore; })) << "the temporary copy is left";
    EXPECT_TRUE(MachineRegistry() == registryBefore) << "HKEY_LOCAL_MACHINE changed";
    EXPECT_TRUE(Files(windows) == windowsBefore) << "the Windows folder changed";
    SetEnvironmentVariableA(kNoRights, nullptr);
  }
}

// The scope chosen silently: the switches, the default of "ask" by the rights the run has, and
// what a fixed scope or missing rights refuse (without a question: no one would answer it).
TEST_F(Scope, SilentScopeChoices) {
  const struct {
    const char* scope;
    const char* switches;
    bool withoutRights;
    DWORD exitCode;
    HKEY root;  // where the record lies; null: nowhere
  } cases[] = {
      {"ask", " /CURRENTUSER", false, 0, HKEY_CURRENT_USER},
      {"ask", " /ALLUSERS", false, 0, HKEY_LOCAL_MACHINE},
      {"ask", "", false, 0, HKEY_LOCAL_MACHINE},
      {"ask", "", true, 0, HKEY_CURRENT_USER},
      {"ask", " /ALLUSERS", true, 5, nullptr},
      {"", "", true, 5, nullptr},
      {"user", " /ALLUSERS", false, 4, nullptr},
      {"", " /CURRENTUSER", false, 4, nullptr},
      {"ask", " /ALLUSERS /CURRENTUSER", false, 4, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scope \"" << c.scope << "\"" << c.switches << (c.withoutRights ? ", no rights" : ""));
    const std::string setup = MakeSetup("x86", c.scope);
    SetEnvironmentVariableA(kNoRights, c.withoutRights ? "1" : nullptr);
    EXPECT_EQ(RunCommand("\"" + setup + "\" /S" + c.switches), c.exitCode);
    const std::string folder = c.root == HKEY_CURRENT_USER ? UserFolder() : MachineFolder(KEY_WOW64_32KEY);
    ExpectRecordOnlyIn(c.root, KEY_WOW64_32KEY, c.root ? folder : "");
    if (c.root) {
      EXPECT_TRUE(fs::exists(folder + "\\app.exe"));
      EXPECT_EQ(RunCommand(RegistryText(c.root, KEY_WOW64_32KEY, kUninstallEntry, "QuietUninstallString")), 0u);
      EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder); }));
      ExpectRecordOnlyIn(nullptr, 0, "");
    }
    SetEnvironmentVariableA(kNoRights, nullptr);
    Clean();
    fs::create_directories(kWork);
  }
}

// "ask" in the wizard: the welcome page's check box, ticked when the run has the rights; cleared,
// the destination is the user's own folder and the record the user's.
TEST_F(Scope, WizardAsksForTheScope) {
  Process setup(MakeSetup("x86", "ask"));
  ASSERT_TRUE(setup.Started());
  Window wizard = FindWizard(setup.Id());
  ASSERT_TRUE(wizard);
  const ControlInfo box = wizard.Control("allusers");
  EXPECT_TRUE(box.visible);
  EXPECT_EQ(box.text, "Install for all users of this computer");
  EXPECT_TRUE(wizard.Checked("allusers"));
  Screenshot("scope-welcome", wizard.Handle());
  wizard.Click("allusers");
  EXPECT_TRUE(WaitFor([&] { return !wizard.Checked("allusers"); }));
  wizard.Click("next");
  EXPECT_TRUE(WaitFor([&] { return wizard.Control("installpath").visible; }));
  EXPECT_EQ(wizard.Text("installpath"), UserFolder());
  wizard.Click("next");
  EXPECT_TRUE(WaitFor([&] { return wizard.Control("finishpage").visible; }, kRunMs));
  wizard.Click("launch");  // not to run the product
  EXPECT_TRUE(WaitFor([&] { return !wizard.Checked("launch"); }));
  wizard.Click("finish");
  EXPECT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 0u);
  ExpectRecordOnlyIn(HKEY_CURRENT_USER, 0, UserFolder());
  EXPECT_EQ(RunCommand(RegistryText(HKEY_CURRENT_USER, 0, kUninstallEntry, "QuietUninstallString")), 0u);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(UserFolder()); }));
}

}  // namespace
}  // namespace kestrin::e2e
