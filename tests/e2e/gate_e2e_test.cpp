// Every write and removal passes one gate, end to end with the real setup.exe under Wine, run
// silently: the Start menu group and the application data are removed only when the installation
// made them and never when they are folders of Windows' own (Startup, %APPDATA%\Microsoft), two
// products sharing a group or a folder keep each other's files and shortcuts, and a link below the
// installed folder fails an upgrade before anything is written through it (the link is planted in
// the prefix by plant-link.sh).
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/extension_record.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"

namespace kestrin::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kWork = "C:\\kestrin-gate";
const std::string kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr int kRunMs = 60000;

std::string Text(const fs::path& path) {
  const std::vector<uint8_t> bytes = test::ReadAll(path);
  return {bytes.begin(), bytes.end()};
}
void Write(const fs::path& path, const std::string& text) {
  test::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

// The Programs folder of the Start menu the setup program uses: the user's own for a per-user
// product, else the all-users one (which Wine's prefix may lack: then the Windows folder's).
std::string Programs(bool perUser) {
  const std::string startMenu = GetCommonStartMenu(InstallScope{perUser}).value;
  return startMenu + (startMenu.back() == '\\' ? "" : "\\") + "Programs";
}

// The record's root and view: HKEY_CURRENT_USER for a per-user product, else the 32-bit view of
// HKEY_LOCAL_MACHINE (the products here are x86 ones).
HKEY Root(bool perUser) { return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
REGSAM View(bool perUser) { return perUser ? 0 : KEY_WOW64_32KEY; }

std::string Value(bool perUser, const std::string& key, const char* name) {
  char data[2048] = {};
  DWORD size = sizeof data - 1;
  HKEY opened;
  if (RegOpenKeyExA(Root(perUser), key.c_str(), 0, KEY_QUERY_VALUE | View(perUser), &opened) != ERROR_SUCCESS)
    return "";
  const bool read = RegQueryValueExA(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return read ? data : "";
}

void SetValue(bool perUser, const std::string& key, const char* name, const std::string& text) {
  HKEY opened;
  ASSERT_EQ(RegCreateKeyExA(Root(perUser), key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | View(perUser), nullptr, &opened,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  RegCloseKey(opened);
}

void DeleteTree(bool perUser, const std::string& key) {
  HKEY parent;
  const std::size_t cut = key.rfind('\\');
  if (RegOpenKeyExA(Root(perUser), key.substr(0, cut).c_str(), 0, KEY_ALL_ACCESS | View(perUser), &parent) !=
      ERROR_SUCCESS)
    return;
  RegDeleteTreeA(parent, key.substr(cut + 1).c_str());
  RegCloseKey(parent);
}

// A product: its name, main program, files (path below the installed folder, content), group,
// application data and scope.
struct Product {
  std::string name;
  std::string mainExe;
  std::vector<std::pair<std::string, std::string>> files;
  std::string group;
  std::string appData;
  bool perUser = false;
  std::string version = "1.0";
};

class Gate : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = FromUnix("KESTRIN_SETUP_EXE");
    ASSERT_TRUE(fs::exists(stub_)) << stub_;
    Clean();
    fs::create_directories(kWork);
  }
  void TearDown() override { Clean(); }

  void Clean() {
    std::error_code ignored;
    fs::remove_all(kWork, ignored);
    for (const Product& product : made_) {
      for (bool perUser : {false, true}) {
        DeleteTree(perUser, kAppPaths + product.mainExe);
        DeleteTree(perUser, kUninstall + product.name);
      }
      for (bool perUser : {false, true})
        if (!product.group.empty() && product.group != "\\StartUp")
          fs::remove_all(Programs(perUser) + product.group, ignored);
      for (const std::string& folder : {GetDesktopFolder().value, Programs(true) + "\\StartUp"})
        fs::remove(folder + "\\" + product.name + ".lnk", ignored);
      fs::remove(Programs(true) + "\\StartUp\\Uninstall " + product.name + ".lnk", ignored);
    }
  }

  std::string MakeSetup(const Product& product) {
    made_.push_back(product);
    const fs::path source = kWork / ("source-" + product.name + "-" + product.version);
    std::vector<PackageSource> sources;
    int k = 0;
    for (const auto& [path, content] : product.files) {
      const fs::path file = source / std::to_string(k++);
      Write(file, content);
      const std::size_t cut = path.rfind('\\');
      sources.push_back({cut == std::string::npos ? path : path.substr(cut + 1),
                         cut == std::string::npos ? "" : "\\" + path.substr(0, cut), file});
    }
    PackageSettings settings;
    settings.ProgramName = product.name;
    settings.Version = product.version;
    settings.MainExe = product.mainExe;
    settings.DefaultSubdir = "\\" + product.name;
    settings.StartMenuFolder = product.group;
    settings.AppDataFolder = product.appData;
    if (product.perUser) settings.Extension = {{kScopeKey, "user"}};
    PackageOptions options;
    options.Threads = 1;
    const fs::path output = kWork / ("setup-" + product.name + "-" + product.version + ".exe");
    WritePackage(output, test::ReadAll(stub_), settings, sources, options);
    return output.string();
  }

  static DWORD Run(const std::string& exe, const std::string& arguments) {
    Process process(exe, arguments);
    EXPECT_TRUE(process.WaitExit(kRunMs)) << exe << " " << arguments;
    return process.ExitCode();
  }
  static DWORD RunCommand(const std::string& command) {
    Process process(CommandLine{command});
    EXPECT_TRUE(process.WaitExit(kRunMs)) << command;
    return process.ExitCode();
  }
  static std::string QuietUninstall(const Product& product) {
    return Value(product.perUser, kUninstall + product.name, "QuietUninstallString");
  }

  std::string stub_;
  std::vector<Product> made_;
};

// A group named after the Startup folder (per-user): the setup refuses it with exit code 2 and
// leaves nothing; a record of an earlier Kestrin that names it removes the product's own
// shortcuts by their names and keeps Startup with another program's shortcut in it.
TEST_F(Gate, StartupAsTheGroupIsRefusedAndAnOldRecordNamingItKeepsStartup) {
  const std::string startup = Programs(true) + "\\StartUp";
  ASSERT_FALSE(startup.empty());
  const std::string others = startup + "\\Another Program.lnk";
  Write(others, "another program's shortcut");
  Product product{"Startup Example", "startup-app.exe", {{"startup-app.exe", "program"}}, "\\StartUp", "", true};
  const std::string folder = (kWork / "Startup Example").string();
  const std::string log = (kWork / "startup.log").string();
  EXPECT_EQ(Run(MakeSetup(product), "/S /LOG=" + log + " /D=" + folder), 2u) << Text(log);
  EXPECT_NE(Text(log).find("The Start menu group is a folder of Windows or of many programs"), std::string::npos)
      << Text(log);
  EXPECT_EQ(Text(others), "another program's shortcut");
  EXPECT_FALSE(fs::exists(startup + "\\Startup Example.lnk"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(Value(true, kAppPaths + product.mainExe, "Path"), "");

  // The record of an earlier Kestrin: no list of what it made.
  Write(fs::path(folder) / product.mainExe, "program");
  Write(startup + "\\Startup Example.lnk", "the product's shortcut");
  Write(startup + "\\Uninstall Startup Example.lnk", "the product's uninstall shortcut");
  const std::string key = kAppPaths + product.mainExe;
  SetValue(true, key, "Path", folder);
  SetValue(true, key, "Displayname", product.name);
  SetValue(true, key, "Startpath", "\\StartUp");
  const std::string uninstallLog = (kWork / "startup-uninstall.log").string();
  EXPECT_EQ(Run(stub_, "-ui " + product.mainExe + " /CURRENTUSER /S /LOG=" + uninstallLog), 0u) << Text(uninstallLog);
  EXPECT_FALSE(fs::exists(startup + "\\Startup Example.lnk"));
  EXPECT_FALSE(fs::exists(startup + "\\Uninstall Startup Example.lnk"));
  EXPECT_EQ(Text(others), "another program's shortcut");
  EXPECT_TRUE(fs::is_directory(startup));
  EXPECT_FALSE(fs::exists(folder));
  fs::remove(others);
}

// "Microsoft" as the application-data folder, which holds Windows' own (Credentials, the Start
// menu, SendTo...): neither a record of an earlier Kestrin that names it nor an installation whose
// package names it (kestrin-pack refuses such a package; one made otherwise) empties it, and the
// log says it was not removed.
TEST_F(Gate, MicrosoftAsTheApplicationDataIsNeverEmptied) {
  const std::string microsoft = ShellFolder(CSIDL_APPDATA) + "\\Microsoft";
  const fs::path sentinel = fs::path(microsoft) / "kestrin-gate-sentinel.txt";
  Write(sentinel, "Windows' own");
  const std::string startMenu = ShellFolder(CSIDL_STARTMENU);
  ASSERT_TRUE(fs::is_directory(startMenu));
  Product product{"Data Example", "data-app.exe", {{"data-app.exe", "program"}}, "\\Data Example", "Microsoft"};
  const std::string folder = (kWork / "Data Example").string();
  for (bool oldRecord : {true, false}) {
    SCOPED_TRACE(oldRecord ? "a record of an earlier Kestrin" : "installed by this one");
    if (oldRecord) {
      Write(fs::path(folder) / product.mainExe, "program");
      const std::string key = kAppPaths + product.mainExe;
      SetValue(false, key, "Path", folder);
      SetValue(false, key, "Displayname", product.name);
      SetValue(false, key, "AppData", "Microsoft");
    } else {
      ASSERT_EQ(Run(MakeSetup(product), "/S /D=" + folder), 0u);
    }
    const std::string log = (kWork / "microsoft.log").string();
    EXPECT_EQ(Run(stub_, "-ui " + product.mainExe + " /S /LOG=" + log), 0u) << Text(log);
    const std::string text = Text(log);
    const std::size_t said = text.find("Not removed, a folder of Windows or of many programs: ");
    ASSERT_NE(said, std::string::npos) << text;
    const std::string line = text.substr(said, text.find('\r', said) - said);
    EXPECT_EQ(line.substr(line.size() - 10), "\\Microsoft") << line;
    EXPECT_EQ(Text(sentinel), "Windows' own");
    EXPECT_TRUE(fs::is_directory(startMenu));
    EXPECT_FALSE(fs::exists(folder));
  }
  fs::remove(sentinel);
}

// Two products naming one group: removing the second keeps the first one's shortcuts and the
// group; removing the first then takes the group, which it made.
TEST_F(Gate, TwoProductsSharingAGroupKeepEachOthersShortcuts) {
  // A group left by a run before this one would be neither product's.
  std::error_code ignored;
  fs::remove_all(Programs(false) + "\\Gate Suite", ignored);
  Product first{"Suite One", "one.exe", {{"one.exe", "one"}}, "\\Gate Suite"};
  Product second{"Suite Two", "two.exe", {{"two.exe", "two"}}, "\\Gate Suite"};
  ASSERT_EQ(Run(MakeSetup(first), "/S /D=" + (kWork / "One").string()), 0u);
  ASSERT_EQ(Run(MakeSetup(second), "/S /D=" + (kWork / "Two").string()), 0u);
  const std::string group = Programs(false) + "\\Gate Suite\\";
  ASSERT_TRUE(fs::exists(group + "Suite One.lnk"));
  ASSERT_TRUE(fs::exists(group + "Suite Two.lnk"));

  EXPECT_EQ(RunCommand(QuietUninstall(second)), 0u);
  EXPECT_FALSE(fs::exists(group + "Suite Two.lnk"));
  EXPECT_FALSE(fs::exists(group + "Uninstall Suite Two.lnk"));
  EXPECT_TRUE(fs::exists(group + "Suite One.lnk"));
  EXPECT_TRUE(fs::exists(group + "Uninstall Suite One.lnk"));
  EXPECT_EQ(Text(kWork / "One" / "one.exe"), "one");

  EXPECT_EQ(RunCommand(QuietUninstall(first)), 0u);
  EXPECT_FALSE(fs::exists(group));
}

// Two products installed into one folder, for all users and per user: each keeps a list of its
// own. Upgrading the first keeps the second's files; removing the second keeps the first's (a
// file both carry too), and the uninstaller they share in a per-user folder; the first still
// uninstalls, and then the folder goes.
TEST_F(Gate, TwoProductsInOneFolderKeepEachOthersFiles) {
  for (bool perUser : {false, true}) {
    SCOPED_TRACE(perUser ? "per user" : "for all users");
    const std::string folder = (kWork / "Suite").string();
    Product first{"Folder One", "a.exe", {{"a.exe", "a"}, {"a.dll", "a lib"}, {"shared.dll", "shared"}}, "\\Folder One",
                  "", perUser, "1.0"};
    Product firstNext = first;
    firstNext.version = "2.0";
    firstNext.files = {{"a.exe", "a two"}, {"shared.dll", "shared"}};
    Product second{"Folder Two", "q.exe", {{"q.exe", "q"}, {"plug.dll", "plug"}, {"shared.dll", "shared"}},
                   "\\Folder Two", "", perUser};
    ASSERT_EQ(Run(MakeSetup(first), "/S /D=" + folder), 0u);
    ASSERT_EQ(Run(MakeSetup(second), "/S /D=" + folder), 0u);
    EXPECT_NE(Value(perUser, kAppPaths + "a.exe", "Files"), Value(perUser, kAppPaths + "q.exe", "Files"));

    ASSERT_EQ(Run(MakeSetup(firstNext), "/S"), 0u);
    EXPECT_EQ(Text(fs::path(folder) / "a.exe"), "a two");
    EXPECT_FALSE(fs::exists(fs::path(folder) / "a.dll")) << "dropped by the upgrade";
    EXPECT_EQ(Text(fs::path(folder) / "q.exe"), "q");
    EXPECT_EQ(Text(fs::path(folder) / "plug.dll"), "plug");

    const std::string log = (kWork / "second.log").string();
    EXPECT_EQ(RunCommand(QuietUninstall(second) + " /LOG=" + log), 0u) << Text(log);
    EXPECT_FALSE(fs::exists(fs::path(folder) / "q.exe"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "plug.dll"));
    EXPECT_EQ(Text(fs::path(folder) / "a.exe"), "a two");
    EXPECT_EQ(Text(fs::path(folder) / "shared.dll"), "shared");
    if (perUser) {
      // The uninstaller would go a moment after the run ended.
      Sleep(3000);
      EXPECT_TRUE(fs::exists(fs::path(folder) / "kestrun.exe"));
    }

    const std::string firstLog = (kWork / "first.log").string();
    EXPECT_EQ(RunCommand(QuietUninstall(first) + " /LOG=" + firstLog), 0u) << Text(firstLog);
    EXPECT_FALSE(fs::exists(fs::path(folder) / "a.exe"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "shared.dll"));
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder); }, kRunMs)) << "the folder stays";
    EXPECT_EQ(Value(perUser, kAppPaths + "a.exe", "Path"), "");
  }
}

// An upgrade whose package carries a file below a folder that is a link in the installed folder
// (sub, leading to victim): it fails with exit code 2 before writing through the link, the
// victim's file is as it was, and so is the earlier installation, which still uninstalls.
TEST_F(Gate, ALinkBelowTheInstalledFolderFailsTheUpgrade) {
  const fs::path links = "C:\\kestrin-links";
  const fs::path victim = links / "victim" / "e.txt";
  ASSERT_EQ(Text(victim), "the victim's") << "plant-link.sh did not run";
  const std::string folder = (links / "Gate").string();
  Product v1{"Link Example", "link-app.exe", {{"link-app.exe", "program"}, {"data.txt", "one"}}, "\\Link Example"};
  Product v2 = v1;
  v2.version = "2.0";
  v2.files = {{"link-app.exe", "program two"}, {"data.txt", "two"}, {"sub\\e.txt", "the package's"}};
  ASSERT_EQ(Run(MakeSetup(v1), "/S /D=" + folder), 0u);
  const std::string log = (kWork / "link.log").string();
  EXPECT_EQ(Run(MakeSetup(v2), "/S /LOG=" + log), 2u) << Text(log);
  EXPECT_NE(Text(log).find("A link or junction leads elsewhere"), std::string::npos) << Text(log);
  EXPECT_EQ(Text(victim), "the victim's");
  EXPECT_EQ(Text(fs::path(folder) / "data.txt"), "one");
  EXPECT_EQ(Text(fs::path(folder) / "link-app.exe"), "program");
  EXPECT_EQ(Value(false, kUninstall + v1.name, "DisplayVersion"), "1.0");

  EXPECT_EQ(RunCommand(QuietUninstall(v1)), 0u);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "data.txt"));
  EXPECT_EQ(Text(victim), "the victim's");
}

}  // namespace
}  // namespace kestrin::e2e
