// Names outside any one code page, end to end: the real setup.exe under Wine and Xvfb, in a Wine
// prefix whose ANSI code page is the one KESTRIN_E2E_CODE_PAGE names (1252, 1251 or 932, from the
// locale the test runs in). A product with such names installs through the wizard, shows them on
// every page, writes them into its record and shortcuts, and uninstalls completely; a package
// written before packages held UTF-8 still installs with its names read in the system's code page;
// a package marked UTF-8 whose text is not is refused. All text is compared as UTF-8, read through
// the UTF-16 calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/records.h"
#include "package/wide_text.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/shell_link_reader.h"
#include "tools/package_writer.h"

namespace kestrin::e2e {
namespace {

const std::string kWork = "C:\\kestrin-e2e-unicode";
const std::string kName = "\u00C6r\u00F8sk\u00F8bing Caf\u00E9 \u2014 \u0141\u00F3d\u017A \u6771\u4EAC";
const std::string kMainExe = "\u0141\u00F3d\u017A \u6771\u4EAC.exe";  // a blank: quoted in the record
const std::string kReadme = "\u8AAC\u660E.txt";
const std::string kDataFolder = "\u30C7\u30FC\u30BF";
const std::string kOmega = "\u03A9mega.bin";
const std::string kCaption = "\u8AAC\u660E \u03A9mega";
const std::string kAppData = "\u03A9mega \u0141\u00F3d\u017A";
const std::string kLicense = "Licence \u2014 \u00C6r\u00F8sk\u00F8bing, \u0141\u00F3d\u017A, \u6771\u4EAC.\r\nLine two.\r\n";

// Paths and files by UTF-8 names, through the UTF-16 calls.
fs::path PathOf(const std::string& utf8) { return fs::path(Widen(utf8).c_str()); }
bool Exists(const std::string& utf8) { return GetFileAttributesW(Widen(utf8).c_str()) != INVALID_FILE_ATTRIBUTES; }
std::vector<uint8_t> Content(const std::string& utf8) { return test::ReadAll(PathOf(utf8)); }

std::string ProgramFiles() { return WithBackslash(GetProgramFilesDir().value); }
std::string Value(const std::string& key, const std::string& name) { return ReadLocalMachineString(key, name, "?").value; }

// The text Windows shows for single-byte text in its ANSI code page.
std::string InSystemCodePage(const std::string& ansi) { return SystemAnsiToUtf8(ansi); }

struct Names {
  std::string name, mainExe, subdir, group, appData, dataFolder, readme, omega, caption;
  std::optional<std::string> license;
};

const Names kUnicode = {kName, kMainExe, "\\" + kName, "\\" + kName, kAppData, kDataFolder, kReadme, kOmega, kCaption,
                        kLicense};
// A package from before the marker: Windows-1252 bytes, as kestrin-pack wrote them ("Café Müller",
// "résumé.txt", "Ünïcödé").
const Names kOld1252 = {"Caf\xE9 M\xFCller",  "caf\xE9.exe",      "\\Caf\xE9 M\xFCller", "\\Caf\xE9 M\xFCller",
                        "M\xFCller Daten",     "D\xE9j\xE0",        "r\xE9sum\xE9.txt",     "\xDCn\xEF" "c\xF6" "d\xE9.bin",
                        "R\xE9sum\xE9",        std::string("Licence \xE9t\xE9.\r\n")};

class Unicode : public E2eFixture {
 protected:
  Unicode() : E2eFixture(kWork, kWaitMs) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    // The prefix runs in the code page the group is for, or the test would prove nothing.
    const char* codePage = std::getenv("KESTRIN_E2E_CODE_PAGE");
    ASSERT_NE(codePage, nullptr);
    ASSERT_EQ(GetACP(), UINT(std::atoi(codePage)));
  }

  // Writes setup.exe with the product under the given names as kWork\<file>.
  std::string MakeSetup(const Names& n, bool utf8, const std::string& file) {
    const std::string source = kWork + "\\source";
    fs::create_directories(source);
    test::WriteAll(fs::path(source) / "main", test::ReadAll(product_));
    test::WriteAll(fs::path(source) / "readme", Bytes("Read me.\r\n"));
    test::WriteAll(fs::path(source) / "omega", Bytes("Omega.\r\n"));
    std::vector<PackageSource> sources = {{n.mainExe, "", fs::path(source) / "main"},
                                          {n.omega, "", fs::path(source) / "omega"},
                                          {n.readme, "\\" + n.dataFolder, fs::path(source) / "readme"}};
    PackageSettings settings;
    settings.ProgramName = n.name;
    settings.Version = "3.0";
    settings.MainExe = n.mainExe;
    settings.DefaultSubdir = n.subdir;
    settings.StartMenuFolder = n.group;
    settings.AppDataFolder = n.appData;
    settings.Shortcuts = {{n.dataFolder + "\\" + n.readme, n.caption}};
    settings.LicenseText = n.license;
    PackageOptions options;
    options.Utf8Text = utf8;
    return Pack(fs::path(kWork) / file, test::ReadAll(stub_), settings, sources, options);
  }

  // Every installed file, the record and the shortcuts carry the names as Windows reads them.
  void ExpectInstalled(const Names& n, const std::string& folder) {
    EXPECT_EQ(Content(folder + "\\" + n.mainExe), test::ReadAll(product_));
    EXPECT_EQ(Content(folder + "\\" + n.omega), Bytes("Omega.\r\n"));
    EXPECT_EQ(Content(folder + "\\" + n.dataFolder + "\\" + n.readme), Bytes("Read me.\r\n"));
    const std::string app = kAppPaths + n.mainExe, uninstall = kUninstall + n.name;
    EXPECT_EQ(Value(app, ""), folder + "\\" + n.mainExe);
    EXPECT_EQ(Value(app, "Path"), folder);
    EXPECT_EQ(Value(app, "Displayname"), n.name);
    EXPECT_EQ(Value(app, "Startpath"), n.group);
    EXPECT_EQ(Value(app, "Desktop"), DesktopLink(n.name));
    EXPECT_EQ(Value(app, "AppData"), n.appData);
    EXPECT_EQ(Value(uninstall, "DisplayName"), n.name);
    EXPECT_EQ(Value(uninstall, "InstallLocation"), folder);
    auto quoted = [](const std::string& part) { return part.find(' ') == std::string::npos ? part : "\"" + part + "\""; };
    const std::string arguments = "-ui " + quoted(n.mainExe) + " " + quoted("/PRODUCT=" + n.name);
    EXPECT_EQ(Value(uninstall, "UninstallString"), SharedUninstaller() + " " + arguments);

    const std::string group = ProgramsFolder() + n.group.substr(1) + "\\";
    struct Link {
      std::string file, target, arguments, description;
    };
    const Link links[] = {
        {group + n.name + ".lnk", folder + "\\" + n.mainExe, "", n.name},
        {group + n.caption + ".lnk", folder + "\\" + n.dataFolder + "\\" + n.readme, "", n.caption},
        {group + "Uninstall " + n.name + ".lnk", SharedUninstaller(), arguments, "Uninstall " + n.name},
        {DesktopLink(n.name), folder + "\\" + n.mainExe, "", n.name},
    };
    for (const Link& link : links) {
      test::LinkFields fields = test::ReadLink(link.file);
      EXPECT_TRUE(fields.loaded) << link.file;
      EXPECT_EQ(fields.itemTarget, link.target) << link.file;
      EXPECT_EQ(fields.arguments, link.arguments) << link.file;
      EXPECT_EQ(fields.description, link.description) << link.file;
    }
  }

  // Nothing of the installation is left but kestrun.exe.
  void ExpectRemoved(const Names& n, const std::string& folder) {
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(ProgramsFolder() + n.group.substr(1)));
    EXPECT_FALSE(Exists(DesktopLink(n.name)));
    EXPECT_FALSE(Exists(WithBackslash(GetAppDataFolder().value) + n.appData));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + n.name));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + n.mainExe));
    EXPECT_TRUE(Exists(SharedUninstaller()));
  }
};

std::string CodePageSuffix() { return "-" + std::to_string(GetACP()); }

// A page text that holds the product's name: the whole name, or, where the wizard had to shorten
// it to fit the page, a beginning of it cut between characters and followed by "...". Only the
// Japanese prefix needs that: it has no font with Latin letters for the wizard's face, so every
// letter is drawn as a wide box.
void ExpectName(const std::string& shown, const std::string& before, const std::string& after) {
  if (shown == before + kName + after) return;
  const bool shortened = GetACP() == 932 && shown.starts_with(before) && shown.ends_with("..." + after) &&
                         shown.size() >= before.size() + 3 + after.size();
  EXPECT_TRUE(shortened) << shown;
  if (!shortened) return;
  const std::string part = shown.substr(before.size(), shown.size() - before.size() - after.size() - 3);
  EXPECT_TRUE(kName.starts_with(part)) << shown;
  EXPECT_TRUE(part.size() == kName.size() || (uint8_t(kName[part.size()]) & 0xC0) != 0x80)
      << "cut inside a character: " << shown;
}

// Through the wizard: every page shows the names, the licence comes through whole, and the
// uninstaller started as the record says removes everything again.
TEST_F(Unicode, WizardInstallsShowsAndUninstallsNamesOfEveryScript) {
  const Names& n = kUnicode;
  const std::string folder = ProgramFiles() + kName;
  {
    Process setup(MakeSetup(n, true, "setup.exe"));
    ASSERT_TRUE(setup.Started());
    Window wizard = FindWizard(setup.Id());
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard.Caption(), kName + " Installer - Kestrin");
    ExpectName(wizard.Text("welcometitle"), "Welcome to the ", " installer!");
    ExpectName(wizard.Text("welcomelabel"), "Kestrin will install ", " 3.0 on your computer.");
    ExpectName(wizard.Text("clicknext2"), "Click 'Next' to begin installing ", ".");
    Screenshot("unicode-welcome" + CodePageSuffix(), wizard.Handle());
    wizard.Click("next");
    EXPECT_TRUE(WaitFor([&] { return wizard.Control("licensepage").visible; }));
    EXPECT_EQ(wizard.Text("license"), kLicense);
    wizard.Click("agree");
    EXPECT_TRUE(WaitFor([&] { return wizard.Control("next").enabled; }));
    wizard.Click("next");
    EXPECT_TRUE(WaitFor([&] { return wizard.Control("destinationpage").visible; }));
    ExpectName(wizard.Text("installpathlabel"), "Install ", " to:");
    EXPECT_EQ(wizard.Text("installpath"), folder);
    Screenshot("unicode-destination" + CodePageSuffix(), wizard.Handle());
    wizard.Click("next");
    EXPECT_TRUE(WaitFor([&] { return wizard.Control("finishpage").visible; }, 60000));
    ExpectName(wizard.Text("finishlabel"), "", " was successfully installed on your computer.");
    ExpectName(wizard.Text("launch"), "Run ", ".");
    wizard.Click("launch");  // unticked: the product is not started
    EXPECT_TRUE(WaitFor([&] { return !wizard.Checked("launch"); }));
    wizard.Click("finish");
    ASSERT_TRUE(setup.WaitExit());
    EXPECT_EQ(setup.ExitCode(), 0u);
  }
  ExpectInstalled(n, folder);

  // Windows starts the recorded command: kestrun.exe -ui "<main exe>" "/PRODUCT=<name>".
  const std::string command = Value(kUninstall + kName, "UninstallString");
  Process uninstaller(CommandLine{command});
  ASSERT_TRUE(uninstaller.Started());
  Window wizard = FindWizard(uninstaller.Id());
  ASSERT_TRUE(wizard);
  EXPECT_EQ(wizard.Caption(), kName + " Uninstaller - Kestrin");
  ExpectName(wizard.Text("welcomelabel"), "Kestrin will uninstall ", " from your computer.");
  wizard.Click("next");
  EXPECT_TRUE(WaitFor([&] { return wizard.Control("uninstallfinishpage").visible; }, 60000));
  ExpectName(wizard.Text("uninstallfinishlabel"), "", " was successfully removed from your computer.");
  wizard.Click("finish");
  EXPECT_TRUE(uninstaller.WaitExit());
  ExpectRemoved(n, folder);
}

// A package without the marker holds single-byte text, read in the system's ANSI code page as
// before: on a Western system the names come out as they were packed, on another as that code
// page reads the same bytes, and the record and the uninstaller agree with the files.
TEST_F(Unicode, PackageWithoutTheMarkerInstallsWithItsNamesAsBefore) {
  Names shown;
  for (auto [from, to] : {std::pair{&kOld1252.name, &shown.name}, {&kOld1252.mainExe, &shown.mainExe},
                          {&kOld1252.subdir, &shown.subdir}, {&kOld1252.group, &shown.group},
                          {&kOld1252.appData, &shown.appData}, {&kOld1252.dataFolder, &shown.dataFolder},
                          {&kOld1252.readme, &shown.readme}, {&kOld1252.omega, &shown.omega},
                          {&kOld1252.caption, &shown.caption}})
    *to = InSystemCodePage(*from);
  if (GetACP() == 1252) {
    EXPECT_EQ(shown.name, "Caf\u00E9 M\u00FCller");
    EXPECT_EQ(shown.omega, "\u00DCn\u00EFc\u00F6" "d\u00E9.bin");
  }
  const std::string folder = ProgramFiles() + shown.name;
  Process setup(MakeSetup(kOld1252, false, "old.exe"), "/S");
  ASSERT_TRUE(setup.WaitExit(60000));
  ASSERT_EQ(setup.ExitCode(), 0u);
  ExpectInstalled(shown, folder);

  Process uninstaller(CommandLine{Value(kUninstall + shown.name, "UninstallString") + " /S"});
  ASSERT_TRUE(uninstaller.WaitExit(60000));
  EXPECT_EQ(uninstaller.ExitCode(), 0u);
  ExpectRemoved(shown, folder);
}

// Text in a package marked UTF-8 that is not UTF-8 is damage: the wizard says the package cannot be
// read, the silent run ends with exit code 3, and nothing is written. So is such a file name.
TEST_F(Unicode, MalformedTextInAMarkedPackageIsADamagedPackage) {
  const struct {
    const char* what;
    std::function<void(Names&)> damage;
  } cases[] = {
      {"product name", [](Names& n) { n.name = "Caf\xC3("; }},
      {"file name", [](Names& n) { n.omega = "bad\xE9.bin"; }},
      {"overlong '..' as a folder", [](Names& n) { n.dataFolder = "\xC0\xAE\xC0\xAE"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Names n = kUnicode;
    c.damage(n);
    const std::string setupPath = MakeSetup(n, true, "damaged.exe");
    Process silent(setupPath, "/S");
    ASSERT_TRUE(silent.WaitExit(60000));
    EXPECT_EQ(silent.ExitCode(), 3u);
    EXPECT_FALSE(Exists(ProgramFiles() + kName));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + n.mainExe));
  }
  Names n = kUnicode;
  n.name = "Caf\xC3(";
  Process setup(MakeSetup(n, true, "damaged.exe"));
  auto box = WaitMessageBox(setup.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "The install package could not be read.");
  ASSERT_TRUE(Answer(*box, IDOK));
  ASSERT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 3u);
}

}  // namespace
}  // namespace kestrin::e2e
