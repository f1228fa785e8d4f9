// The real setup.exe under Wine and Xvfb, on packages made by the builder's writer, driven from
// outside as a user would: pages and buttons, the folder chooser, a full installation checked on
// disk, in the registry and in the shortcut files, Finish, Cancel, failures, the layout, and the
// uninstaller started as the installation record says. Screenshots of every page go to
// KESTRIN_SCREENSHOTS.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/crc32.h"
#include "package/package_extensions.h"
#include "package/records.h"
#include "platform/forms.h"
#include "platform/registry_ini.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/shell_link_reader.h"
#include "tools/package_writer.h"

namespace kestrin::e2e {
namespace {

const fs::path kWork = "C:\\kestrin-e2e";
const std::string kMainExe = "app.exe";
const std::string kBlankMainExe = "My App.exe";
const std::string kSubdir = "\\Example";
const std::string kGroup = "\\Example";
const std::string kShortName = "Example Editor";
const std::string kLongName = "Example Editor with a Product Name Long Enough to Wrap";
// Another product whose main program has the same name as the sample's.
const std::string kOtherName = "Other Product";
const std::string kLicense = "Licence line one.\r\nLine two.\r\n";
const std::string kRun = "software\\microsoft\\windows\\currentversion\\run\\";
// A file association as a product of ours might register it.
const std::string kExtension = ".kestrinexample";
const std::string kFileClass = "KestrinExample.Document";

const char* const kPages[] = {"welcomepage", "licensepage", "passwordpage", "destinationpage",
                              "installingpage", "finishpage", "uninstallfinishpage"};

using test::ReadAll;
using test::WriteAll;

std::string DefaultFolder() { return WithBackslash(GetProgramFilesDir().value) + kSubdir.substr(1); }
std::string GroupFolder(const std::string& group = kGroup) { return ProgramsFolder() + group.substr(1) + "\\"; }
std::string VeltraneFolder() { return ProgramsFolder() + "Veltrane"; }
std::string AppDataFolder(const std::string& name) { return WithBackslash(GetAppDataFolder().value) + name; }

struct Product {
  std::string name = kShortName;
  std::string mainExe = kMainExe;
  std::string group = kGroup;
  std::string appData;
  std::optional<std::string> license = kLicense;
  std::size_t bigFileBytes = 0;  // a first file of random bytes: many blocks, each reporting progress
  std::optional<std::string> password;  // an encrypted package
  PackageMethod method = PackageMethod::Solid;
  uint32_t groupBytes = kDefaultGroupBytes;
};

// The page on screen, or "" when none or more than one is.
std::string ShownPage(const Window& wizard) {
  std::string shown;
  for (const char* page : kPages) {
    if (!wizard.Control(page).visible) continue;
    if (!shown.empty()) return "";
    shown = page;
  }
  return shown;
}

void ExpectUninstallWelcome(const Window& wizard, const std::string& name);
void ExpectUninstallFinish(const Window& wizard, const std::string& name);

class E2E : public E2eFixture {
 protected:
  E2E() : E2eFixture(kWork) {}

  // Everything an installation leaves: folders, files, registry keys and shortcuts.
  void Clean() override {
    std::error_code ignored;
    fs::remove_all(DefaultFolder(), ignored);
    fs::remove_all(GroupFolder(), ignored);
    fs::remove_all(VeltraneFolder(), ignored);
    fs::remove_all(GroupFolder("\\Other"), ignored);
    fs::remove_all(AppDataFolder("Example Data"), ignored);
    for (const std::string& name : {kShortName, kLongName, kOtherName}) {
      DeleteFileA(DesktopLink(name).c_str());
      DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstall + name);
    }
    for (const std::string& mainExe : {kMainExe, kBlankMainExe}) {
      DeleteRegistryTree(HKEY_LOCAL_MACHINE, kAppPaths + mainExe);
      DeleteRegistryTree(HKEY_CURRENT_USER, kRun + mainExe);
    }
    // Record values a test put on the App Paths key itself.
    HKEY appPaths = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPaths.c_str(), 0, KEY_SET_VALUE | RegistryView, &appPaths) == ERROR_SUCCESS) {
      RegDeleteValueA(appPaths, "Displayname");
      RegDeleteValueA(appPaths, "Path");
      RegCloseKey(appPaths);
    }
    DeleteRegistryTree(HKEY_CLASSES_ROOT, kExtension);
    DeleteRegistryTree(HKEY_CLASSES_ROOT, kFileClass);
    DeleteFileA(SharedUninstaller().c_str());
  }

  // The sample product's files, in package order: the big file first, so it is extracted first.
  struct SourceFile {
    std::string subFolder, name;
    std::vector<uint8_t> content;
  };
  std::vector<SourceFile> Files(const Product& product) const {
    std::vector<SourceFile> files;
    if (product.bigFileBytes > 0) {
      std::mt19937 random(7);
      std::vector<uint8_t> noise(product.bigFileBytes);
      for (uint8_t& byte : noise) byte = uint8_t(random());
      files.push_back({"\\data", "big.bin", noise});
    }
    files.push_back({"", product.mainExe, ReadAll(product_)});
    files.push_back({"", "readme.txt", Bytes("Read me.\r\n")});
    files.push_back({"\\docs", "manual.txt", Bytes("The manual.\r\n")});
    return files;
  }

  // Writes setup.exe + package as kWork\<file>; returns its path.
  std::string MakeSetup(const Product& product, const std::string& file) {
    std::vector<PackageSource> sources;
    int k = 0;
    for (const SourceFile& source : Files(product)) {
      fs::path path = kWork / "source" / std::to_string(k++);
      WriteAll(path, source.content);
      sources.push_back({source.name, source.subFolder, path});
    }
    PackageSettings settings;
    settings.ProgramName = product.name;
    settings.Version = "2.1";
    settings.MainExe = product.mainExe;
    settings.DefaultSubdir = kSubdir;
    settings.StartMenuFolder = product.group;
    settings.AppDataFolder = product.appData;
    settings.Shortcuts = {{"docs\\manual.txt", "Manual"}};
    settings.LicenseText = product.license;
    PackageOptions options;
    options.Password = product.password;
    options.Method = product.method;
    options.GroupBytes = product.groupBytes;
    return Pack(kWork / file, ReadAll(stub_), settings, sources, options);
  }

  // The product's files lie in folder as packed.
  void ExpectInstalled(const Product& product, const std::string& folder) {
    for (const SourceFile& source : Files(product)) {
      const fs::path path = WithBackslash(folder + source.subFolder) + source.name;
      EXPECT_EQ(ReadAll(path), source.content) << path;
    }
  }

  // The finishing phase has run: it writes the uninstaller first.
  static bool Installed() { return fs::exists(SharedUninstaller()); }

  // Starts setupPath and waits for the wizard's window.
  Window Start(Process& setup) {
    EXPECT_TRUE(setup.Started());
    Window wizard = FindWizard(setup.Id());
    EXPECT_TRUE(wizard) << "no wizard window";
    return wizard;
  }
};

void ExpectPage(const Window& wizard, const std::string& page) {
  EXPECT_TRUE(WaitFor([&] { return ShownPage(wizard) == page; })) << "shown: " << ShownPage(wizard) << ", wanted "
                                                                  << page;
}

// ---------------------------------------------------------------------------------------------
// Pages and navigation

TEST_F(E2E, NavigationLicenceGatesNextAndBackAndNextWalkThePages) {
  Process setup(MakeSetup(Product{}, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);

  EXPECT_EQ(wizard.Caption(), "Example Editor Installer - Kestrin");
  EXPECT_EQ(ShownPage(wizard), "welcomepage");
  EXPECT_EQ(wizard.Text("welcometitle"), "Welcome to the Example Editor installer!");
  EXPECT_EQ(wizard.Text("welcomelabel"), "Kestrin will install Example Editor 2.1 on your computer.");
  EXPECT_EQ(wizard.Text("closeall"), "It is recommended that you close all other applications before continuing.");
  EXPECT_EQ(wizard.Text("clicknext1"), "Click 'Next' to continue.");
  EXPECT_EQ(wizard.Text("back"), "<  &Back");
  EXPECT_EQ(wizard.Text("next"), "&Next  >");
  EXPECT_EQ(wizard.Text("cancel"), "&Cancel");
  EXPECT_EQ(wizard.Text("finish"), "&Finish");
  EXPECT_FALSE(wizard.Control("back").enabled);
  EXPECT_TRUE(wizard.Control("next").enabled);
  EXPECT_TRUE(wizard.Control("cancel").enabled);
  // Finish is not hidden: it lies beneath Next, in the same place.
  EXPECT_TRUE(wizard.Control("finish").visible);
  Screenshot("1-welcome", wizard.Handle());

  struct Step {
    const char* click;
    const char* page;
    bool nextEnabled, backEnabled;
  };
  const Step walk[] = {
      {"next", "licensepage", false, true},  {"agree", "licensepage", true, true},
      {"agree", "licensepage", false, true}, {"back", "welcomepage", true, false},
      {"next", "licensepage", false, true},  {"agree", "licensepage", true, true},
      {"back", "welcomepage", true, false},  {"next", "licensepage", true, true},  // still agreed
      {"next", "destinationpage", true, true}, {"back", "licensepage", true, true},
      {"next", "destinationpage", true, true},
  };
  int number = 0;
  for (const Step& step : walk) {
    SCOPED_TRACE(testing::Message() << "step " << ++number << ": " << step.click);
    wizard.Press(step.click);
    EXPECT_EQ(ShownPage(wizard), step.page);
    EXPECT_EQ(wizard.Control("next").enabled, step.nextEnabled);
    EXPECT_EQ(wizard.Control("back").enabled, step.backEnabled);
    if (number == 1) {
      EXPECT_EQ(wizard.Text("licensetitle"), "License Agreement");
      EXPECT_EQ(wizard.Text("licenselabel"), "Please read the following license agreement carefully.");
      EXPECT_EQ(wizard.Text("license"), kLicense);
      EXPECT_EQ(wizard.Text("agree"), "I have read and agree to the terms of the license agreement.");
      EXPECT_FALSE(wizard.Checked("agree"));
      Screenshot("2-licence", wizard.Handle());
    }
  }
  EXPECT_EQ(wizard.Text("destinationtitle"), "Destination");
  EXPECT_EQ(wizard.Text("installpathlabel"), "Install Example Editor to:");
  EXPECT_EQ(wizard.Text("installpath"), DefaultFolder());
  EXPECT_EQ(wizard.Text("change"), "Change...");
  EXPECT_EQ(wizard.Text("clicknext2"), "Click 'Next' to begin installing Example Editor.");
  Screenshot("3-destination", wizard.Handle());

  // Cancel before the installation asks once; No keeps the page, Yes ends the program.
  for (int answer : {IDNO, IDYES}) {
    wizard.Click("cancel");
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Warning");
    EXPECT_EQ(box->text, "Are you sure you want to cancel this installation?");
    if (answer == IDNO) Screenshot("cancel-question", wizard.Handle());
    ASSERT_TRUE(Answer(*box, answer));
  }
  EXPECT_TRUE(setup.WaitExit());
  EXPECT_FALSE(fs::exists(DefaultFolder()));
}

TEST_F(E2E, NavigationWithoutLicenceSkipsTheLicencePageBothWays) {
  Product product;
  product.license.reset();
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  EXPECT_EQ(ShownPage(wizard), "destinationpage");
  EXPECT_TRUE(wizard.Control("back").enabled);
  wizard.Press("back");
  EXPECT_EQ(ShownPage(wizard), "welcomepage");
  EXPECT_FALSE(wizard.Control("back").enabled);
  EXPECT_TRUE(wizard.Control("next").enabled);
}

// The control of names that has the wizard's keyboard focus, "?" for another, "" for none.
std::string Focused(const Window& wizard, const std::vector<std::string>& names) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(wizard.Handle(), nullptr), &info) || info.hwndFocus == nullptr)
    return "";
  for (const std::string& name : names)
    if (wizard.Find(name) == info.hwndFocus) return name;
  return "?";
}

// Tab walks the tab stops in creation order and never lands on Finish while Next covers it;
// Alt+letter clicks the button whose caption carries the letter, but not the covered Finish.
TEST_F(E2E, NavigationByKeyboard) {
  Product product;
  product.license.reset();
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  const std::vector<std::string> stops = {"installpath", "change", "finish", "back", "next", "cancel"};
  PostMessageA(wizard.Handle(), WM_SYSCHAR, 'n', 0);  // Alt+N
  ExpectPage(wizard, "destinationpage");

  // The destination box has the focus: the control the page needs first.
  ASSERT_EQ(Focused(wizard, stops), "installpath");
  for (const char* expected : {"change", "back", "next", "cancel", "installpath"}) {
    const std::string before = Focused(wizard, stops);
    PostMessageA(wizard.Find(before), WM_KEYDOWN, VK_TAB, 1);
    EXPECT_TRUE(WaitFor([&] { return Focused(wizard, stops) == expected; }))
        << "after " << before << " came " << Focused(wizard, stops) << ", not " << expected;
  }
  PostMessageA(wizard.Handle(), WM_SYSCHAR, 'f', 0);  // Alt+F: Finish is covered, nothing happens
  PostMessageA(wizard.Handle(), WM_SYSCHAR, 'b', 0);  // Alt+B
  ExpectPage(wizard, "welcomepage");
  EXPECT_TRUE(setup.Running()) << "Finish closed the program";
}

// Every page of an install with a licence from the keyboard alone: the focus goes where the page
// needs it, Space ticks the agreement, Enter acts on Next and then Finish, Ctrl+Tab leaves the
// licence text, Escape asks the Cancel question.
TEST_F(E2E, NavigationKeyboardWalkThroughEveryPage) {
  Product product;
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  const std::vector<std::string> names = {"next", "back", "cancel", "finish", "agree", "license", "installpath", "change"};
  auto focusIs = [&](const char* name) { return WaitFor([&] { return Focused(wizard, names) == name; }); };
  auto key = [&](WORD code) {
    HWND focus = wizard.Find(Focused(wizard, names));
    PostMessageA(focus, WM_KEYDOWN, code, 1);
    PostMessageA(focus, WM_KEYUP, code, LPARAM(0xC0000001));
  };

  ASSERT_TRUE(focusIs("next"));
  key(VK_RETURN);
  ExpectPage(wizard, "licensepage");
  EXPECT_TRUE(focusIs("agree")) << Focused(wizard, names);
  key(VK_SPACE);
  EXPECT_TRUE(WaitFor([&] { return wizard.Checked("agree") && wizard.Control("next").enabled; }));

  // Into the licence text with Shift+Tab; Tab stays there; Ctrl+Tab leaves it.
  SetFocus(nullptr);
  PostMessageA(wizard.Find("license"), WM_KEYDOWN, VK_TAB, 1);
  SendMessageA(wizard.Find("license"), WM_NULL, 0, 0);
  BYTE keys[256] = {};
  // The wizard reads Ctrl's state from its own thread's keyboard state.
  DWORD thread = GetWindowThreadProcessId(wizard.Handle(), nullptr);
  AttachThreadInput(GetCurrentThreadId(), thread, TRUE);
  SetFocus(wizard.Find("license"));
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  PostMessageA(wizard.Find("license"), WM_KEYDOWN, VK_TAB, 1);
  EXPECT_TRUE(focusIs("agree")) << Focused(wizard, names);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  AttachThreadInput(GetCurrentThreadId(), thread, FALSE);

  key(VK_RETURN);  // the agreement box does not take Enter: Next does
  ExpectPage(wizard, "destinationpage");
  EXPECT_TRUE(focusIs("installpath"));

  key(VK_ESCAPE);
  auto box = WaitMessageBox(setup.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "Are you sure you want to cancel this installation?");
  ASSERT_TRUE(Answer(*box, IDNO));
  EXPECT_TRUE(focusIs("installpath")) << "the focus comes back after the question: " << Focused(wizard, names);

  key(VK_RETURN);  // Enter in the destination box installs
  ExpectPage(wizard, "finishpage");
  EXPECT_TRUE(focusIs("finish"));
  key(VK_RETURN);  // Finish, which also starts the program
  EXPECT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The folder chooser

// Waits until the chooser is gone and the click that opened it has finished: a message sent to the
// wizard is taken only when its UI thread is back in a message loop.
bool Closed(const Window& wizard, const Window& chooser) {
  if (!WaitFor([&] { return !chooser.Visible(); })) return false;
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(wizard.Handle(), WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &result) != 0;
}

TEST_F(E2E, FolderChooserOkAndCancel) {
  Product product;
  product.license.reset();
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  ASSERT_EQ(ShownPage(wizard), "destinationpage");

  // Opens at InstallRoot, not at the typed text, and OK replaces the typed text.
  wizard.SetText("installpath", "D:\\typed by hand");
  wizard.Click("change");
  Window chooser = FindFolderChooser(setup.Id());
  ASSERT_TRUE(chooser);
  EXPECT_FALSE(IsWindowEnabled(wizard.Handle())) << "the wizard waits for the chooser";
  struct Placement {
    const char* name;
    int left, top, width, height;
  };
  for (const Placement& p : {Placement{"directory", 6, 6, 259, 262}, Placement{"OK", 97, 274, 81, 26},
                             Placement{"cancel", 184, 274, 81, 26}}) {
    ControlInfo control = chooser.Control(p.name);
    EXPECT_EQ(control.left, p.left) << p.name;
    EXPECT_EQ(control.top, p.top) << p.name;
    EXPECT_EQ(control.width, p.width) << p.name;
    EXPECT_EQ(control.height, p.height) << p.name;
  }
  Screenshot("4-folder-chooser", chooser.Handle());
  chooser.Click("OK");
  EXPECT_TRUE(Closed(wizard, chooser));
  EXPECT_EQ(wizard.Text("installpath"), DefaultFolder());

  // A drive root: its backslash is removed before DefaultSubdir is appended.
  wizard.Click("change");
  ASSERT_TRUE(WaitFor([&] { return chooser.Visible(); }));
  chooser.Key("directory", VK_BACK);  // the selection's parent: C:\ ...
  chooser.Click("OK");
  EXPECT_TRUE(Closed(wizard, chooser));
  EXPECT_EQ(wizard.Text("installpath"), "C:" + kSubdir);

  // A folder without a file-system path is refused and the chooser stays open; Escape and Cancel
  // change nothing.
  wizard.Click("change");
  ASSERT_TRUE(WaitFor([&] { return chooser.Visible(); }));
  chooser.Key("directory", VK_BACK);  // ... and the computer, a virtual folder
  chooser.Click("OK");
  auto box = WaitMessageBox(setup.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "Error");
  EXPECT_EQ(box->text, "You have not specified a valid folder.\nPlease select a folder and click OK.");
  Screenshot("folder-chooser-refused", chooser.Handle());
  ASSERT_TRUE(Answer(*box, IDOK));
  EXPECT_TRUE(chooser.Visible());
  chooser.Key("directory", VK_ESCAPE);
  EXPECT_TRUE(Closed(wizard, chooser));
  EXPECT_EQ(wizard.Text("installpath"), "C:" + kSubdir);
  wizard.Click("change");
  ASSERT_TRUE(WaitFor([&] { return chooser.Visible(); }));
  chooser.Click("cancel");
  EXPECT_TRUE(Closed(wizard, chooser));
  EXPECT_EQ(wizard.Text("installpath"), "C:" + kSubdir);
  EXPECT_TRUE(IsWindowEnabled(wizard.Handle()));
}

// The chooser from the keyboard: Enter on Change... opens it with the focus in the tree, Tab walks
// the tree, OK and Cancel, and Enter in the tree chooses the selected folder.
TEST_F(E2E, FolderChooserByKeyboard) {
  Product product;
  product.license.reset();
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  ASSERT_EQ(ShownPage(wizard), "destinationpage");
  const std::vector<std::string> stops = {"installpath", "change"};
  ASSERT_TRUE(WaitFor([&] { return Focused(wizard, stops) == "installpath"; }));
  wizard.Key("installpath", VK_TAB);
  ASSERT_TRUE(WaitFor([&] { return Focused(wizard, stops) == "change"; }));
  wizard.Key("change", VK_RETURN);
  Window chooser = FindFolderChooser(setup.Id());
  ASSERT_TRUE(chooser);
  const std::vector<std::string> chooserStops = {"directory", "OK", "cancel"};
  auto focus = [&] { return Focused(chooser, chooserStops); };
  EXPECT_TRUE(WaitFor([&] { return focus() == "directory"; })) << focus();
  for (const char* expected : {"OK", "cancel", "directory"}) {
    chooser.Key(focus(), VK_TAB);
    EXPECT_TRUE(WaitFor([&] { return focus() == expected; })) << focus() << ", not " << expected;
  }
  chooser.Key("directory", VK_BACK);  // the selection's parent: C:\ ...
  chooser.Key("directory", VK_RETURN);
  EXPECT_TRUE(Closed(wizard, chooser));
  EXPECT_EQ(wizard.Text("installpath"), "C:" + kSubdir);
}

// ---------------------------------------------------------------------------------------------
// Installations

TEST_F(E2E, InstallFullIntoTheDefaultFolderThenFinishWithReadme) {
  Product product;
  const std::string setupPath = MakeSetup(product, "setup.exe");
  Process setup(setupPath);
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  wizard.Press("agree");
  wizard.Press("next");
  ASSERT_EQ(ShownPage(wizard), "destinationpage");
  wizard.Press("next");
  EXPECT_FALSE(wizard.Control("next").enabled);
  EXPECT_FALSE(wizard.Control("back").enabled);
  EXPECT_EQ(wizard.Text("installingtitle"), "Installation in Progress");
  EXPECT_EQ(wizard.Text("installinglabel"), "Installing Example Editor...");
  ExpectPage(wizard, "finishpage");

  EXPECT_EQ(wizard.Text("finishtitle"), "Installation Completed!");
  EXPECT_EQ(wizard.Text("finishlabel"), "Example Editor was successfully installed on your computer.");
  EXPECT_EQ(wizard.Text("launch"), "Run Example Editor.");
  EXPECT_EQ(wizard.Text("readme"), "View the readme file.");
  EXPECT_EQ(wizard.Text("clickfinish"), "Click 'Finish' to exit Kestrin.");
  EXPECT_TRUE(wizard.Checked("launch"));
  EXPECT_FALSE(wizard.Checked("readme"));
  EXPECT_EQ(wizard.Position("installprogress"), 100);
  EXPECT_FALSE(wizard.Control("back").enabled);
  EXPECT_FALSE(wizard.Control("next").visible);
  EXPECT_TRUE(wizard.Control("finish").visible && wizard.Control("finish").enabled);
  EXPECT_FALSE(wizard.Control("cancel").enabled);
  Screenshot("6-finish", wizard.Handle());

  // On disk: the files, and the uninstaller, which is the program part of the setup file.
  const std::string folder = DefaultFolder();
  ExpectInstalled(product, folder);
  std::vector<uint8_t> stub = ReadAll(stub_);
  std::vector<uint8_t> uninstaller = ReadAll(SharedUninstaller());
  EXPECT_TRUE(uninstaller == stub) << "kestrun.exe is " << uninstaller.size() << " bytes";

  // In the registry.
  const std::string appPaths = kAppPaths + kMainExe;
  EXPECT_EQ(ReadLocalMachineString(appPaths, "", "?").value, folder + "\\" + kMainExe);
  EXPECT_EQ(ReadLocalMachineString(appPaths, "Path", "?").value, folder);
  EXPECT_EQ(ReadLocalMachineString(appPaths, "Displayname", "?").value, kShortName);
  EXPECT_EQ(ReadLocalMachineString(appPaths, "Startpath", "?").value, kGroup);
  EXPECT_EQ(ReadLocalMachineString(appPaths, "Desktop", "?").value, DesktopLink(kShortName));
  EXPECT_EQ(ReadLocalMachineString(kUninstall + kShortName, "DisplayName", "?").value, kShortName);
  const std::string uninstallArguments = "-ui " + kMainExe + " \"/PRODUCT=" + kShortName + "\"";
  EXPECT_EQ(ReadLocalMachineString(kUninstall + kShortName, "UninstallString", "?").value,
            SharedUninstaller() + " " + uninstallArguments);

  // The shortcut files.
  struct Link {
    std::string file, target, arguments, workingFolder;
  };
  const Link links[] = {
      {GroupFolder() + "Example Editor.lnk", folder + "\\" + kMainExe, "", folder},
      {GroupFolder() + "Manual.lnk", folder + "\\docs\\manual.txt", "", folder},
      {GroupFolder() + "Uninstall Example Editor.lnk", SharedUninstaller(), uninstallArguments, GetWindowsDir()},
      {DesktopLink(kShortName), folder + "\\" + kMainExe, "", folder},
  };
  for (const Link& link : links) {
    test::LinkFields fields = test::ReadLink(link.file);
    EXPECT_TRUE(fields.loaded) << link.file;
    EXPECT_EQ(fields.target, link.target) << link.file;
    EXPECT_EQ(fields.arguments, link.arguments) << link.file;
    EXPECT_EQ(fields.workingFolder, link.workingFolder) << link.file;
  }

  // Finish with the readme and without the program.
  wizard.Press("launch");
  wizard.Press("readme");
  wizard.Press("finish");
  EXPECT_TRUE(setup.WaitExit());
  HWND editor = WaitWindowCaptionContaining("readme");
  EXPECT_NE(editor, nullptr) << "the readme file was not opened";
  if (editor != nullptr) PostMessageA(editor, WM_CLOSE, 0, 0);
  EXPECT_FALSE(fs::exists(folder + "\\launched.txt"));
}

TEST_F(E2E, InstallIntoAFolderTypedByHandThenFinishLaunchesTheProgram) {
  Product product;
  product.license.reset();
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  const std::string typed = (kWork / "typed by hand").string();
  wizard.SetText("installpath", typed);
  wizard.Press("next");
  ExpectPage(wizard, "finishpage");
  ExpectInstalled(product, typed);
  EXPECT_EQ(ReadLocalMachineString(kAppPaths + kMainExe, "Path", "?").value, typed);
  EXPECT_FALSE(fs::exists(DefaultFolder()));

  wizard.Press("finish");  // launch is checked, readme is not
  EXPECT_TRUE(setup.WaitExit());
  const fs::path launched = typed + "\\launched.txt";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(launched); })) << "the program was not started";
}

// /D= fills the destination page; the wizard's exit code says how it ended.
TEST_F(E2E, InstallDestinationFromTheCommandLine) {
  Product product;
  product.license.reset();
  const std::string folder = (kWork / "From The Switch").string();
  Process setup(MakeSetup(product, "setup.exe"), "/D=" + folder);
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  EXPECT_EQ(wizard.Text("installpath"), folder);
  wizard.Press("next");
  ExpectPage(wizard, "finishpage");
  ExpectInstalled(product, folder);
  wizard.Press("launch");
  wizard.Press("finish");
  ASSERT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 0u);
}

// A log asked for inside the destination is refused on the destination page, before anything is
// written: the page stays, and another folder installs with the log, which holds the lines from
// before the page too.
TEST_F(E2E, InstallALogInsideTheDestinationIsRefusedOnTheDestinationPage) {
  Product product;
  product.license.reset();
  const fs::path refusedFolder = kWork / "dest";
  const fs::path log = refusedFolder / "setup.log";
  Process setup(MakeSetup(product, "setup.exe"), "/LOG=" + log.string());
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  wizard.SetText("installpath", refusedFolder.string());
  wizard.Click("next");
  auto box = WaitMessageBox(setup.Id());
  ASSERT_TRUE(box);
  EXPECT_NE(box->text.find(log.string()), std::string::npos) << box->text;
  ASSERT_TRUE(Answer(*box, IDOK));
  ExpectPage(wizard, "destinationpage");
  EXPECT_FALSE(fs::exists(refusedFolder));

  const std::string folder = (kWork / "elsewhere").string();
  fs::create_directories(refusedFolder);  // the log's folder, now outside the destination
  wizard.SetText("installpath", folder);
  wizard.Press("next");
  ExpectPage(wizard, "finishpage");
  ExpectInstalled(product, folder);
  wizard.Press("launch");
  wizard.Press("finish");
  ASSERT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 0u);
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("Kestrin setup started"), std::string::npos) << text;
  EXPECT_NE(text.find("Installing Example Editor version 2.1"), std::string::npos) << text;
  EXPECT_NE(text.find("Ended with exit code 0"), std::string::npos) << text;
}

// One run of a product at a time, installing or uninstalling: while a wizard of it is open, a
// silent run of it exits with 7 writing nothing, and another wizard waits with a Retry/Cancel
// message. The first run's end frees the product (it never lets go itself, as a crashed run would
// not), and Retry goes on.
TEST_F(E2E, InstallOneRunOfAProductAtATime) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::string folder = (kWork / "first").string();
  Process installed(setupPath, "/S /D=" + folder);
  ASSERT_EQ(RunToEnd(installed), 0u);

  Process first(setupPath);
  Window firstWizard = Start(first);
  ASSERT_TRUE(firstWizard);
  const fs::path second = kWork / "second";
  const fs::path log = kWork / "second.log";
  Process silent(setupPath, "/S /LOG=" + log.string() + " /D=" + second.string());
  EXPECT_EQ(RunToEnd(silent), 7u);
  Process silentUninstall(SharedUninstaller(), "-ui " + kMainExe + " /S /LOG=" + log.string());
  EXPECT_EQ(RunToEnd(silentUninstall), 7u);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(log));
  ExpectInstalled(product, folder);
  EXPECT_EQ(ReadLocalMachineString(kAppPaths + kMainExe, "Path", "?").value, folder);

  Process cancelled(setupPath);
  auto box = WaitMessageBox(cancelled.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text.find("Another setup or uninstall of Example Editor is running."), 0u) << box->text;
  ASSERT_TRUE(Answer(*box, IDCANCEL));
  ASSERT_TRUE(cancelled.WaitExit());
  EXPECT_EQ(cancelled.ExitCode(), 1u);

  Process uninstaller(SharedUninstaller(), "-ui " + kMainExe);
  box = WaitMessageBox(uninstaller.Id());
  ASSERT_TRUE(box);
  firstWizard.Click("cancel");
  auto question = WaitMessageBox(first.Id());
  ASSERT_TRUE(question);
  ASSERT_TRUE(Answer(*question, IDYES));
  ASSERT_TRUE(first.WaitExit());
  ASSERT_TRUE(Answer(*box, IDRETRY));
  Window wizard = Start(uninstaller);
  ASSERT_TRUE(wizard);
  ExpectUninstallWelcome(wizard, kShortName);
  wizard.Press("next");
  ExpectUninstallFinish(wizard, kShortName);
  EXPECT_FALSE(fs::exists(folder));
  wizard.Press("finish");
  ASSERT_TRUE(uninstaller.WaitExit());
  EXPECT_EQ(uninstaller.ExitCode(), 0u);
}

// An encrypted package asks for its password after the licence: Next waits for something typed, a
// wrong password is refused on the page before anything is written, the right one installs.
TEST_F(E2E, InstallAnEncryptedPackageAsksForItsPassword) {
  Product product;
  product.password = "open sesame";
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  wizard.Press("agree");
  wizard.Press("next");
  ASSERT_EQ(ShownPage(wizard), "passwordpage");
  EXPECT_EQ(wizard.Text("passwordtitle"), "Password");
  EXPECT_FALSE(wizard.Control("next").enabled) << "nothing typed yet";
  EXPECT_TRUE(wizard.Control("back").enabled);
  wizard.SetText("password", "open sesame!");
  EXPECT_TRUE(WaitFor([&] { return wizard.Control("next").enabled; }));
  EXPECT_EQ(SendMessageA(wizard.Find("password"), EM_GETPASSWORDCHAR, 0, 0) != 0, true) << "the text is masked";
  Screenshot("password", wizard.Handle());
  wizard.Click("next");
  auto box = WaitMessageBox(setup.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "Error");
  EXPECT_EQ(box->text, "The password is not correct.");
  ASSERT_TRUE(Answer(*box, IDOK));
  EXPECT_EQ(ShownPage(wizard), "passwordpage");
  EXPECT_FALSE(fs::exists(DefaultFolder()));

  // Back and forth keeps the pages in order.
  wizard.Press("back");
  EXPECT_EQ(ShownPage(wizard), "licensepage");
  wizard.Press("next");
  EXPECT_EQ(ShownPage(wizard), "passwordpage");
  wizard.SetText("password", "open sesame");
  wizard.Press("next");
  ASSERT_EQ(ShownPage(wizard), "destinationpage");
  wizard.Press("back");
  EXPECT_EQ(ShownPage(wizard), "passwordpage");
  wizard.Press("next");
  wizard.Press("next");
  ExpectPage(wizard, "finishpage");
  ExpectInstalled(product, DefaultFolder());
}

// Next and Cancel are clicked together: the engine then has at most a few of the big file's blocks
// done when the question comes, and waits at its gate while the question is open. Closing the
// window (Alt+F4) asks the same question. Yes ends the program once the run has removed what it
// wrote.
TEST_F(E2E, InstallCancelledOnTheInstallingPage) {
  Product product;
  product.license.reset();
  product.bigFileBytes = 8 << 20;
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const struct {
    const char* what;
    bool closeWindow;
    int answer;
  } cases[] = {{"Cancel, No", false, IDNO}, {"Cancel, Yes", false, IDYES}, {"Alt+F4, Yes", true, IDYES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    Process setup(setupPath);
    Window wizard = Start(setup);
    ASSERT_TRUE(wizard);
    wizard.Press("next");
    ASSERT_EQ(ShownPage(wizard), "destinationpage");
    wizard.Click("next");
    if (c.closeWindow)
      PostMessageA(wizard.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    else
      wizard.Click("cancel");
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Warning");
    EXPECT_EQ(box->text, "Are you sure you want to cancel this installation?");
    EXPECT_EQ(ShownPage(wizard), "installingpage");
    EXPECT_LT(wizard.Position("installprogress"), 90);
    EXPECT_FALSE(Installed());
    if (c.answer == IDNO) Screenshot("5-installing-cancel-question", wizard.Handle());
    ASSERT_TRUE(Answer(*box, c.answer));

    if (c.answer == IDNO) {
      Screenshot("5-installing", wizard.Handle());
      ExpectPage(wizard, "finishpage");
      ExpectInstalled(product, DefaultFolder());
      EXPECT_TRUE(Installed());
      wizard.Press("launch");
      wizard.Press("finish");
      EXPECT_TRUE(setup.WaitExit());
    } else {
      // The program ends once the run has undone itself; the finishing phase never ran.
      EXPECT_TRUE(setup.WaitExit(kRunMs));
      EXPECT_EQ(setup.ExitCode(), 1u);
      EXPECT_FALSE(Installed());
      EXPECT_FALSE(fs::exists(DefaultFolder())) << "the files written so far are removed";
      EXPECT_EQ(ReadLocalMachineString(kAppPaths + kMainExe, "Path", "absent").value, "absent");
      EXPECT_FALSE(fs::exists(GroupFolder()));
    }
  }
}

// What is typed as the destination is made a full path before anything is written; a folder that
// cannot be one is refused on the page, with the reason, and nothing is written.
TEST_F(E2E, InstallRefusesADestinationThatIsNotAFullPath) {
  Product product;
  product.license.reset();
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  const struct {
    std::string typed;
    const char* reason;  // the start of the message
  } cases[] = {
      {"relapp", "Please enter the destination folder as a full path"},
      {"Temp", "Please enter the destination folder as a full path"},
      {"", "Please enter the folder to install into."},
      {"   ", "Please enter the folder to install into."},
      {"C:\\" + std::string(250, 'x'), "The destination folder's path is too long."},
      {"C:\\a|b", "The destination folder's path is not valid."},
      {"C:\\apps\\NUL", "The destination folder's path is not valid."},
      // Folders that hold far more than one program.
      {"C:\\", "The destination folder cannot be the Windows folder or a drive's root"},
      {GetWindowsDir(), "The destination folder cannot be the Windows folder or a drive's root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    wizard.SetText("installpath", c.typed);
    wizard.Click("next");
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Error");
    EXPECT_EQ(box->text.rfind(c.reason, 0), 0u) << box->text;
    if (c.typed == "relapp") Screenshot("destination-refused", box->window);
    ASSERT_TRUE(Answer(*box, IDOK));
    EXPECT_EQ(ShownPage(wizard), "destinationpage");
    EXPECT_TRUE(wizard.Control("next").enabled);
  }
  EXPECT_FALSE(Installed());

  // Forward slashes and ".." are resolved; the record names the folder as resolved.
  const std::string typed = (kWork / "x").string() + "/../typed by hand/";
  const std::string folder = (kWork / "typed by hand").string();
  wizard.SetText("installpath", typed);
  wizard.Press("next");
  ExpectPage(wizard, "finishpage");
  ExpectInstalled(product, folder);
  EXPECT_EQ(ReadLocalMachineString(kAppPaths + kMainExe, "Path", "?").value, folder);
  EXPECT_EQ(wizard.Text("installpath"), folder);
  EXPECT_FALSE(fs::exists(kWork / "x"));
}

// ---------------------------------------------------------------------------------------------
// Failures

// A file that cannot be written (a folder of the user's stands in its place): the error is shown,
// what the run wrote is removed again, and the exit code says it failed.
TEST_F(E2E, FailureAFileThatCannotBeWrittenIsReported) {
  Product product;
  product.license.reset();
  Process setup(MakeSetup(product, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  const fs::path folder = kWork / "dest";
  fs::create_directories(folder / "readme.txt");  // the second file's place
  wizard.Press("next");
  wizard.SetText("installpath", folder.string());
  wizard.Click("next");
  auto box = WaitMessageBox(setup.Id(), kRunMs);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "Error");
  EXPECT_EQ(box->text, "An error occurred during the installation process.");
  Screenshot("install-failed", wizard.Handle());
  EXPECT_NE(ShownPage(wizard), "finishpage");
  EXPECT_FALSE(fs::exists(folder / kMainExe)) << "removed before the message";
  ASSERT_TRUE(Answer(*box, IDOK));
  EXPECT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 2u);
  EXPECT_FALSE(Installed());
  EXPECT_TRUE(fs::is_directory(folder / "readme.txt"));
}

TEST_F(E2E, FailureTheBareProgramHasNoInstallFiles) {
  Process setup(stub_);
  ASSERT_TRUE(setup.Started());
  auto box = WaitMessageBox(setup.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "Error");
  EXPECT_EQ(box->text, "No install files attached!");
  Screenshot("no-install-files", box->window);
  ASSERT_TRUE(Answer(*box, IDOK));
  EXPECT_TRUE(setup.WaitExit());
}

// A system folder setting of the wrong type is said with its reason, not a silent end of the
// program, and nothing is installed.
TEST_F(E2E, FailureAnUnreadableProgramFilesSettingIsSaid) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion";
  const std::string programFiles = GetProgramFilesDir().value;
  HKEY handle = nullptr;
  // In the view setup.exe reads an x86 product's folder from, whichever build this test is.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE | RegistryView, &handle), ERROR_SUCCESS);
  const DWORD number = 5;
  RegSetValueExA(handle, "ProgramFilesDir", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  Process setup(setupPath);
  ASSERT_TRUE(setup.Started());
  auto box = WaitMessageBox(setup.Id());
  RegSetValueExA(handle, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(programFiles.c_str()),
                 DWORD(programFiles.size() + 1));
  RegCloseKey(handle);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "Error");
  EXPECT_EQ(box->text, "The Program Files folder cannot be read from the registry "
                       "(Invalid data type for 'ProgramFilesDir').");
  ASSERT_TRUE(Answer(*box, IDOK));
  EXPECT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 2u);
}

// Rewrites the settings record at the end of a setup file, and its whole-package CRC, which covers
// the record, as if the package had been made with the record so.
void PatchInstallInfo(const std::string& setupPath, const std::function<void(TInstallInfo&)>& change) {
  std::vector<uint8_t> bytes = ReadAll(setupPath);
  TInstallInfo info;
  const std::size_t record = bytes.size() - sizeof info;
  std::memcpy(&info, bytes.data() + record, sizeof info);
  Crc32 payload;
  payload.Update(bytes.data() + info.ArchiveOffset, record - info.ArchiveOffset);
  change(info);
  SealPackageCrc(info, payload);
  std::memcpy(bytes.data() + record, &info, sizeof info);
  WriteAll(setupPath, bytes);
}

// Only a first argument of exactly "-ui" selects uninstall mode; other arguments that are not
// switches install as they always did.
TEST_F(E2E, StartupAnyOtherFirstArgumentInstalls) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  for (const char* arguments : {"-UI", "-uix app.exe", "app.exe -ui"}) {
    SCOPED_TRACE(arguments);
    Process setup(setupPath, arguments);
    Window wizard = Start(setup);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard.Caption(), "Example Editor Installer - Kestrin");
  }
}

// Without /S, /? shows the switches and an unknown switch is refused with them; neither installs.
TEST_F(E2E, StartupHelpAndUnknownSwitches) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const struct {
    const char* arguments;
    const char* firstLine;
    DWORD code;
  } cases[] = {{"/?", "Switches, in any order:", 0}, {"/SILENT", "Unknown switch: /SILENT", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Process setup(setupPath, c.arguments);
    ASSERT_TRUE(setup.Started());
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Kestrin");
    EXPECT_EQ(box->text.rfind(c.firstLine, 0), 0u) << box->text;
    EXPECT_NE(box->text.find("/D=<folder>"), std::string::npos) << box->text;
    if (c.code == 0) Screenshot("switches", box->window);
    ASSERT_TRUE(Answer(*box, IDOK));
    EXPECT_TRUE(setup.WaitExit());
    EXPECT_EQ(setup.ExitCode(), c.code);
    EXPECT_FALSE(Installed());
  }
}

// What start-up makes of the settings record and the licence text.
TEST_F(E2E, StartupReadsTheMarkerAndTheLicence) {
  struct Case {
    const char* what;
    std::optional<std::string> license;
    std::function<void(TInstallInfo&)> patch;
    bool refused;           // "No install files attached!"
    const char* shownLicence;  // the memo's text, or null when the licence page is skipped
  };
  const Case cases[] = {
      {"marker of length 22", kLicense, [](TInstallInfo& i) { i.Marker.Length = 22, i.Marker.Text[21] = 'X'; },
       true, nullptr},
      {"marker field with more after the 21 characters", kLicense,
       [](TInstallInfo& i) { i.Marker.Text[21] = 'X', i.Marker.Text[22] = 'Y'; }, false, kLicense.c_str()},
      {"licence cut at a NUL byte", std::string("Before\0after", 12), nullptr, false, "Before"},
      {"empty licence, page still shown", std::string(), nullptr, false, ""},
      {"licence said to lie beyond the settings record", kLicense,
       [](TInstallInfo& i) { i.LicenseOffset += 10000; }, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Product product;
    product.license = c.license;
    const std::string setupPath = MakeSetup(product, "setup.exe");
    if (c.patch) PatchInstallInfo(setupPath, c.patch);
    Process setup(setupPath);
    ASSERT_TRUE(setup.Started());
    if (c.refused) {
      auto box = WaitMessageBox(setup.Id());
      ASSERT_TRUE(box);
      EXPECT_EQ(box->text, "No install files attached!");
      ASSERT_TRUE(Answer(*box, IDOK));
      EXPECT_TRUE(setup.WaitExit());
      continue;
    }
    Window wizard = Start(setup);
    ASSERT_TRUE(wizard);
    wizard.Press("next");
    EXPECT_EQ(ShownPage(wizard), c.shownLicence != nullptr ? "licensepage" : "destinationpage");
    if (c.shownLicence != nullptr) {
      EXPECT_EQ(wizard.Text("license"), c.shownLicence);
    }
  }
}

// A package damaged anywhere is refused at start-up, before the welcome page and before anything is
// written: bytes flipped in its last block, a file cut short, an archive header said to lie past
// the end. A package made before the whole-package check existed still starts.
TEST_F(E2E, FailureADamagedPackageIsRefusedAtStartup) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::vector<uint8_t> good = ReadAll(setupPath);
  const std::size_t record = good.size() - sizeof(TInstallInfo);
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"a byte flipped near the end", [&](std::vector<uint8_t>& b) { b[record - 400] ^= 0x20; }},
      {"cut short", [&](std::vector<uint8_t>& b) { b.erase(b.begin() + std::ptrdiff_t(record) - 1000, b.begin() + std::ptrdiff_t(record)); }},
      {"an archive header past the end", [&](std::vector<uint8_t>& b) {
         TInstallInfo info;
         std::memcpy(&info, b.data() + b.size() - sizeof info, sizeof info);
         info.ArchiveOffset = 0x7FFFFF00;
         std::memcpy(b.data() + b.size() - sizeof info, &info, sizeof info);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    WriteAll(setupPath, bytes);
    Process setup(setupPath);
    ASSERT_TRUE(setup.Started());
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Error");
    EXPECT_EQ(box->text, "The installer is damaged or incomplete. Please download it again.");
    EXPECT_FALSE(FindWizard(setup.Id(), 0)) << "no welcome page";
    ASSERT_TRUE(Answer(*box, IDOK));
    EXPECT_TRUE(setup.WaitExit());
    EXPECT_EQ(setup.ExitCode(), 3u);
    EXPECT_FALSE(fs::exists(DefaultFolder()));
  }

  // Without the check's marker the package starts and installs as before.
  std::vector<uint8_t> old = good;
  std::memset(old.data() + record + offsetof(TInstallInfo, Reserved4456), 0, 8);
  WriteAll(setupPath, old);
  Process setup(setupPath);
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  EXPECT_EQ(ShownPage(wizard), "welcomepage");
  wizard.Press("next");
  wizard.Press("next");
  ExpectPage(wizard, "finishpage");
  ExpectInstalled(product, DefaultFolder());
}

// ---------------------------------------------------------------------------------------------
// Layout

const char* const kControls[] = {
    "mainback", "pages", "finish", "back", "next", "cancel",
    "welcomepage", "Image3", "welcometitle", "welcomelabel", "closeall", "clicknext1",
    "licensepage", "licensetitle", "licenselabel", "license", "agree",
    "destinationpage", "Image4", "destinationtitle", "installpathlabel", "installpath", "change", "clicknext2",
    "installingpage", "Image1", "installingtitle", "installinglabel", "installprogress",
    "finishpage", "Image2", "finishtitle", "finishlabel", "launch", "readme", "clickfinish",
    "uninstallfinishpage", "Image5", "uninstallfinishtitle", "uninstallfinishlabel", "clickfinish2"};

std::map<std::string, ControlInfo> Snapshot(const Window& wizard) {
  std::map<std::string, ControlInfo> controls;
  for (const char* name : kControls) controls[name] = wizard.Control(name);
  return controls;
}

void ExpectLayoutRules(std::map<std::string, ControlInfo>& c, bool longName) {
  for (const char* name : kControls) EXPECT_TRUE(c[name].found) << name;
  const ControlInfo page = c["welcomepage"];
  const int line = c["clicknext1"].height;  // one line of text
  const int column = c["Image1"].Right() + 16;
  const int right = page.width - 16;
  struct Rule {
    const char* what;
    int actual, expected;
  };
  const Rule rules[] = {
      // The design size: pages and buttons.
      {"mainback size", c["mainback"].width * 1000 + c["mainback"].height, 506 * 1000 + 357},
      {"pages.left", c["pages"].left, 6}, {"pages.top", c["pages"].top, 5},
      {"pages.width", c["pages"].width, 494}, {"pages.height", c["pages"].height, 314},
      {"cancel.left", c["cancel"].left, 419}, {"cancel.top", c["cancel"].top, 325},
      {"next.left", c["next"].left, 332}, {"next.top", c["next"].top, 325},
      {"back.left", c["back"].left, 251}, {"back.top", c["back"].top, 325},
      {"finish.left", c["finish"].left, 332}, {"finish.top", c["finish"].top, 325},
      {"back touches next", c["back"].Right(), c["next"].left},
      {"6 pixels below the buttons", 357 - c["cancel"].Bottom(), 6},
      {"buttons 81 wide", c["back"].width + c["next"].width + c["cancel"].width + c["finish"].width, 4 * 81},
      {"buttons 26 high", c["back"].height + c["next"].height + c["cancel"].height + c["finish"].height, 4 * 26},
      // Every page has the same area; pictures are 150 wide at the left, full height.
      {"licensepage.width", c["licensepage"].width, page.width},
      {"finishpage.height", c["finishpage"].height, page.height},
      {"Image1.left", c["Image1"].left, 0}, {"Image1.width", c["Image1"].width, 150},
      {"Image2.height", c["Image2"].height, page.height}, {"Image3.height", c["Image3"].height, page.height},
      {"Image4.width", c["Image4"].width, 150}, {"Image5.left", c["Image5"].left, 0},
      // The text column starts 16 pixels right of the picture ...
      {"welcometitle.left", c["welcometitle"].left, column}, {"welcomelabel.left", c["welcomelabel"].left, column},
      {"closeall.left", c["closeall"].left, column}, {"clicknext1.left", c["clicknext1"].left, column},
      {"destinationtitle.left", c["destinationtitle"].left, column},
      {"installpathlabel.left", c["installpathlabel"].left, column},
      {"installpath.left", c["installpath"].left, column}, {"clicknext2.left", c["clicknext2"].left, column},
      {"installingtitle.left", c["installingtitle"].left, column},
      {"installinglabel.left", c["installinglabel"].left, column},
      {"installprogress.left", c["installprogress"].left, column},
      {"finishtitle.left", c["finishtitle"].left, column}, {"finishlabel.left", c["finishlabel"].left, column},
      {"launch.left", c["launch"].left, column + 24}, {"readme.left", c["readme"].left, column + 24},
      {"clickfinish.left", c["clickfinish"].left, column},
      {"uninstallfinishtitle.left", c["uninstallfinishtitle"].left, column},
      {"uninstallfinishlabel.left", c["uninstallfinishlabel"].left, column},
      {"clickfinish2.left", c["clickfinish2"].left, column},
      // ... and the wrapping texts end 16 pixels before the page's right edge.
      {"welcometitle.right", c["welcometitle"].Right(), right}, {"welcomelabel.right", c["welcomelabel"].Right(), right},
      {"closeall.right", c["closeall"].Right(), right}, {"installpathlabel.right", c["installpathlabel"].Right(), right},
      {"change.right", c["change"].Right(), right}, {"clicknext2.right", c["clicknext2"].Right(), right},
      {"installinglabel.right", c["installinglabel"].Right(), right},
      {"installprogress.right", c["installprogress"].Right(), right},
      {"finishlabel.right", c["finishlabel"].Right(), right},
      {"uninstallfinishlabel.right", c["uninstallfinishlabel"].Right(), right},
      {"license.right", c["license"].Right(), right},
      // Titles and first texts.
      {"welcometitle.top", c["welcometitle"].top, 16}, {"licensetitle.top", c["licensetitle"].top, 16},
      {"destinationtitle.top", c["destinationtitle"].top, 16}, {"installingtitle.top", c["installingtitle"].top, 16},
      {"finishtitle.top", c["finishtitle"].top, 16}, {"uninstallfinishtitle.top", c["uninstallfinishtitle"].top, 16},
      {"licensetitle.left", c["licensetitle"].left, 16},
      {"welcomelabel.top", c["welcomelabel"].top, 64}, {"finishlabel.top", c["finishlabel"].top, 64},
      {"uninstallfinishlabel.top", c["uninstallfinishlabel"].top, 64},
      {"installpathlabel follows welcomelabel's top", c["installpathlabel"].top, c["welcomelabel"].top},
      {"installinglabel follows installpathlabel's top", c["installinglabel"].top, c["installpathlabel"].top},
      // Controls below a wrapping text follow its height.
      {"closeall.top", c["closeall"].top, c["welcomelabel"].Bottom() + 32},
      {"installpath.top", c["installpath"].top, c["installpathlabel"].Bottom() + 8},
      {"change.top", c["change"].top, c["installpath"].top},
      {"change.left", c["change"].left, c["installpath"].Right() + 8},
      {"installprogress.top", c["installprogress"].top, c["installinglabel"].Bottom() + 8},
      {"launch.top", c["launch"].top, c["finishlabel"].Bottom() + 32},
      {"readme.top", c["readme"].top, c["launch"].top + 32},
      {"licenselabel.top", c["licenselabel"].top, c["licensetitle"].Bottom() + 16},
      {"license.top", c["license"].top, c["licenselabel"].Bottom() + 8},
      {"agree.top", c["agree"].top, c["license"].Bottom() + 16},
      {"agree 16 above the bottom", c["agree"].Bottom(), page.height - 16},
      // The bottom lines sit 16 pixels above the bottom edge.
      {"clicknext1.bottom", c["clicknext1"].Bottom(), page.height - 16},
      {"clicknext2.top", c["clicknext2"].top, c["clicknext1"].top},
      {"clickfinish.top", c["clickfinish"].top, c["clicknext1"].top},
      {"clickfinish2.top", c["clickfinish2"].top, c["clicknext1"].top},
      // Fixed sizes.
      {"change size", c["change"].width * 1000 + c["change"].height, 65 * 1000 + 22},
      {"installpath.height", c["installpath"].height, 21}, {"agree.height", c["agree"].height, 18},
      {"launch.height", c["launch"].height, 18}, {"installprogress.height", c["installprogress"].height, 25},
  };
  for (const Rule& rule : rules) EXPECT_EQ(rule.actual, rule.expected) << rule.what;
  if (longName) {
    EXPECT_GT(c["installpathlabel"].height, line) << "the long name wraps";
  }
}

TEST_F(E2E, LayoutDesignPositionsAndRulesForAShortAndALongName) {
  for (const std::string& name : {kShortName, kLongName}) {
    SCOPED_TRACE(name);
    const bool longName = name == kLongName;
    Product product;
    product.name = name;
    Process setup(MakeSetup(product, longName ? "long.exe" : "short.exe"));
    Window wizard = Start(setup);
    ASSERT_TRUE(wizard);
    std::map<std::string, ControlInfo> first = Snapshot(wizard);
    ExpectLayoutRules(first, longName);
    // The welcome text is as high as its text wrapped at its width, however many lines that is in
    // the prefix's font.
    EXPECT_EQ(first["welcomelabel"].height,
              TextExtent(wizard.Find("welcomelabel"), 96, true, first["welcomelabel"].width).bottom);
    if (longName) Screenshot("layout-long-name-welcome", wizard.Handle());

    // The layout runs again after every Next; running it again changes nothing.
    wizard.Press("next");
    wizard.Press("agree");
    wizard.Press("next");
    ASSERT_EQ(ShownPage(wizard), "destinationpage");
    if (longName) Screenshot("layout-long-name-destination", wizard.Handle());
    std::map<std::string, ControlInfo> again = Snapshot(wizard);
    for (const char* control : kControls) {
      EXPECT_EQ(again[control].left, first[control].left) << control;
      EXPECT_EQ(again[control].top, first[control].top) << control;
      EXPECT_EQ(again[control].width, first[control].width) << control;
      EXPECT_EQ(again[control].height, first[control].height) << control;
    }
    wizard.Click("cancel");
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    ASSERT_TRUE(Answer(*box, IDYES));
    EXPECT_TRUE(setup.WaitExit());
  }
}

// ---------------------------------------------------------------------------------------------
// DPI and texts that are never cut

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

std::string ClassName(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// On every page: each shown control inside its page and clear of the others; each label's text
// inside the label, a one-line label with room to spare for the last glyph; each check box's text
// beside its box (13 pixels of the design) on one line.
void ExpectNothingCut(const Window& wizard, int dpi) {
  for (const char* name : kPages) {
    SCOPED_TRACE(name);
    HWND page = wizard.Find(name);
    ASSERT_NE(page, nullptr);
    RECT area;
    GetClientRect(page, &area);
    std::vector<std::pair<std::string, RECT>> shown;
    for (HWND control : ChildrenOf(page)) {
      if ((GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) == 0) continue;
      RECT rect;
      GetWindowRect(control, &rect);
      MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
      char text[300] = {};
      GetWindowTextA(control, text, sizeof text);
      const std::string what = ClassName(control) + " \"" + text + "\"";
      EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= area.right && rect.bottom <= area.bottom)
          << what << " leaves its page";
      for (const auto& [other, otherRect] : shown) {
        RECT common;
        EXPECT_FALSE(IntersectRect(&common, &rect, &otherRect)) << what << " overlaps " << other;
      }
      shown.push_back({what, rect});
      RECT client;
      GetClientRect(control, &client);
      const LONG style = GetWindowLongA(control, GWL_STYLE);
      if (ClassName(control) == "Static") {
        const bool wrap = (style & SS_TYPEMASK) == SS_LEFT;
        const RECT extent = TextExtent(control, dpi, wrap, client.right);
        if (wrap) {
          EXPECT_LE(extent.right, client.right) << what;
          EXPECT_LE(extent.bottom, client.bottom) << what;
        } else {
          EXPECT_LT(extent.right, client.right) << what << ": no room for the last glyph";
        }
      } else if (ClassName(control) == "Button" && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        // Beside the 13-pixel box; a check box that wraps, in as many lines as its height holds.
        const int room = client.right - MulDiv(13, dpi, 96);
        const bool wrap = (style & BS_MULTILINE) != 0;
        const RECT extent = TextExtent(control, dpi, wrap, room);
        EXPECT_LE(extent.right, room) << what;
        if (wrap) EXPECT_LE(extent.bottom, client.bottom) << what;
      }
    }
  }
}

// The layout rules with every length of the design scaled to dpi, on the controls' real positions.
void ExpectScaledRules(std::map<std::string, ControlInfo>& c, int dpi) {
  const auto S = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  const ControlInfo page = c["welcomepage"];
  const int column = c["Image1"].Right() + S(16);
  const int right = page.width - S(16);
  struct Rule {
    const char* what;
    int actual, expected;
  };
  const Rule rules[] = {
      {"mainback.width", c["mainback"].width, S(506)}, {"mainback.height", c["mainback"].height, S(357)},
      {"pages.left", c["pages"].left, S(6)}, {"pages.top", c["pages"].top, S(5)},
      {"pages.width", c["pages"].width, c["mainback"].width - S(12)},
      {"pages.height", c["pages"].height, c["mainback"].height - S(26) - S(17)},
      {"cancel.top", c["cancel"].top, c["pages"].Bottom() + S(6)},
      {"cancel.left", c["cancel"].left, c["mainback"].width - S(81) - S(6)},
      {"next.left", c["next"].left, c["cancel"].left - S(81) - S(6)}, {"next.top", c["next"].top, c["cancel"].top},
      {"back touches next", c["back"].Right(), c["next"].left}, {"back.top", c["back"].top, c["next"].top},
      {"finish.left", c["finish"].left, c["next"].left}, {"finish.top", c["finish"].top, c["next"].top},
      {"below the buttons", c["mainback"].height - c["cancel"].Bottom(), S(6)},
      {"cancel.width", c["cancel"].width, S(81)}, {"next.height", c["next"].height, S(26)},
      {"Image1.width", c["Image1"].width, S(150)}, {"Image4.width", c["Image4"].width, S(150)},
      {"Image2.height", c["Image2"].height, page.height},
      {"welcometitle.left", c["welcometitle"].left, column}, {"welcometitle.right", c["welcometitle"].Right(), right},
      {"welcomelabel.left", c["welcomelabel"].left, column}, {"welcomelabel.right", c["welcomelabel"].Right(), right},
      {"closeall.right", c["closeall"].Right(), right}, {"clicknext1.left", c["clicknext1"].left, column},
      {"installpathlabel.left", c["installpathlabel"].left, column},
      {"installpathlabel.right", c["installpathlabel"].Right(), right},
      {"change.right", c["change"].Right(), right}, {"installprogress.right", c["installprogress"].Right(), right},
      {"finishlabel.right", c["finishlabel"].Right(), right}, {"license.right", c["license"].Right(), right},
      {"launch.left", c["launch"].left, column + S(24)}, {"readme.left", c["readme"].left, column + S(24)},
      {"welcometitle.top", c["welcometitle"].top, S(16)}, {"licensetitle.top", c["licensetitle"].top, S(16)},
      {"licensetitle.left", c["licensetitle"].left, S(16)}, {"finishtitle.top", c["finishtitle"].top, S(16)},
      {"welcomelabel.top", c["welcomelabel"].top, std::max(S(64), c["welcometitle"].Bottom() + S(16))},
      {"installpathlabel.top", c["installpathlabel"].top, S(64)}, {"finishlabel.top", c["finishlabel"].top, S(64)},
      {"installinglabel.top", c["installinglabel"].top, S(64)},
      {"closeall.top", c["closeall"].top, c["welcomelabel"].Bottom() + S(32)},
      {"installpath.top", c["installpath"].top, c["installpathlabel"].Bottom() + S(8)},
      {"change.left", c["change"].left, c["installpath"].Right() + S(8)},
      {"installprogress.top", c["installprogress"].top, c["installinglabel"].Bottom() + S(8)},
      {"launch.top", c["launch"].top, c["finishlabel"].Bottom() + S(32)},
      {"readme.top", c["readme"].top, c["launch"].top + S(32)},
      {"licenselabel.top", c["licenselabel"].top, c["licensetitle"].Bottom() + S(16)},
      {"license.top", c["license"].top, c["licenselabel"].Bottom() + S(8)},
      {"agree.top", c["agree"].top, c["license"].Bottom() + S(16)},
      {"agree.bottom", c["agree"].Bottom(), page.height - S(16)},
      {"clicknext1.bottom", c["clicknext1"].Bottom(), page.height - S(16)},
      {"clickfinish.bottom", c["clickfinish"].Bottom(), page.height - S(16)},
      {"change.width", c["change"].width, S(65)}, {"change.height", c["change"].height, S(22)},
      {"installpath.height", c["installpath"].height, S(21)}, {"agree.height", c["agree"].height, S(18)},
      {"launch.height", c["launch"].height, S(18)}, {"installprogress.height", c["installprogress"].height, S(25)},
  };
  for (const Rule& rule : rules) EXPECT_EQ(rule.actual, rule.expected) << rule.what << " at " << dpi << " DPI";
  // The fonts are made for the DPI: a line is at least the design's 11-pixel characters, scaled.
  EXPECT_GE(c["clicknext1"].height, S(11));
  EXPECT_LE(c["clicknext1"].height, S(16));
  // The bottom line of the destination page stays on the page.
  EXPECT_LE(c["clicknext2"].top, c["clicknext1"].top);
  EXPECT_LE(c["clicknext2"].Bottom(), page.height);
}

// Every page of an install with a licence, and the folder chooser, at the prefix's DPI: the window
// is as large as the design scaled, each position follows the scaled rules, no text is cut.
TEST_F(E2E, DpiWholeWizardFollowsTheScaledRules) {
  const int dpi = PrefixDpi();
  const auto S = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  const std::string shot = "dpi" + std::to_string(dpi) + "-";
  for (const std::string& name : {kShortName, kLongName}) {
    SCOPED_TRACE(name);
    const bool first = name == kShortName;
    Product product;
    product.name = name;
    Process setup(MakeSetup(product, first ? "short.exe" : "long.exe"));
    Window wizard = Start(setup);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(int(GetDpiForWindow(wizard.Handle())), dpi) << "the prefix's DPI";
    auto check = [&](const char* picture) {
      std::map<std::string, ControlInfo> controls = Snapshot(wizard);
      ExpectScaledRules(controls, dpi);
      ExpectNothingCut(wizard, dpi);
      if (first) Screenshot(shot + picture, wizard.Handle());
    };
    check("1-welcome");
    wizard.Press("next");
    ASSERT_EQ(ShownPage(wizard), "licensepage");
    check("2-licence");
    wizard.Press("agree");
    wizard.Press("next");
    ASSERT_EQ(ShownPage(wizard), "destinationpage");
    check("3-destination");

    wizard.Click("change");
    Window chooser = FindFolderChooser(setup.Id());
    ASSERT_TRUE(chooser);
    const ControlInfo panel = chooser.Control("Panel1");
    EXPECT_EQ(panel.width, S(271));
    EXPECT_EQ(panel.height, S(306));
    struct Placement {
      const char* name;
      int left, top, width, height;
    };
    for (const Placement& p :
         {Placement{"directory", S(6), S(6), panel.width - S(12), panel.height - S(26) - S(18)},
          Placement{"cancel", panel.width - S(81) - S(6), S(6) + panel.height - S(26) - S(18) + S(6), S(81), S(26)},
          Placement{"OK", panel.width - 2 * S(81) - 2 * S(6), S(6) + panel.height - S(26) - S(18) + S(6), S(81),
                    S(26)}}) {
      const ControlInfo control = chooser.Control(p.name);
      EXPECT_EQ(control.left, p.left) << p.name;
      EXPECT_EQ(control.top, p.top) << p.name;
      EXPECT_EQ(control.width, p.width) << p.name;
      EXPECT_EQ(control.height, p.height) << p.name;
    }
    if (first) Screenshot(shot + "4-folder-chooser", chooser.Handle());
    chooser.Click("cancel");
    EXPECT_TRUE(Closed(wizard, chooser));

    if (!first) {
      wizard.Click("cancel");
      auto box = WaitMessageBox(setup.Id());
      ASSERT_TRUE(box);
      ASSERT_TRUE(Answer(*box, IDYES));
      EXPECT_TRUE(setup.WaitExit());
      continue;
    }
    wizard.Press("next");
    ExpectPage(wizard, "finishpage");
    check("5-finish");
    wizard.Press("launch");
    wizard.Press("finish");
    EXPECT_TRUE(setup.WaitExit());
    ExpectInstalled(product, DefaultFolder());
  }
}

// A product name of 255 characters, the most the builder accepts, in words and as one unbroken
// word of wide letters: on every page every text is whole and no
// control overlaps another; where the name must be shortened it ends in "...", and the window
// title carries it whole.
TEST_F(E2E, LayoutNoTextCutForTheLongestName) {
  const int dpi = PrefixDpi();
  std::string words;
  while (words.size() < 255) words += "Wonderful Example Product ";
  words.resize(255);
  const std::string wide(255, 'W');
  for (const std::string& name : {words, wide}) {
    SCOPED_TRACE(name.substr(0, 12));
    Product product;
    product.name = name;
    Process setup(MakeSetup(product, "longest.exe"));
    Window wizard = Start(setup);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard.Caption(), name + " Installer - Kestrin");
    const std::string title = wizard.Text("welcometitle");
    const std::string shown = title.substr(15, title.size() - 15 - 11);  // "Welcome to the " ... " installer!"
    EXPECT_TRUE(shown == name || (shown.size() > 3 && shown.compare(shown.size() - 3, 3, "...") == 0 &&
                                  name.compare(0, shown.size() - 3, shown, 0, shown.size() - 3) == 0))
        << title;
    ExpectNothingCut(wizard, dpi);
    if (name == words) Screenshot("dpi" + std::to_string(dpi) + "-longest-name-welcome", wizard.Handle());
    wizard.Press("next");
    wizard.Press("agree");
    wizard.Press("next");
    ASSERT_EQ(ShownPage(wizard), "destinationpage");
    ExpectNothingCut(wizard, dpi);
    if (name == words) Screenshot("dpi" + std::to_string(dpi) + "-longest-name-destination", wizard.Handle());
    wizard.Click("cancel");
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    ASSERT_TRUE(Answer(*box, IDYES));
    EXPECT_TRUE(setup.WaitExit());
  }
}

// A move to a monitor with another DPI, as Windows reports it (WM_DPICHANGED with the suggested
// window rectangle, here placed in the wizard's memory): the window takes the design size at the
// new DPI, the layout follows the scaled rules, and back at the first DPI every position is as
// before.
TEST_F(E2E, LayoutFollowsAMoveToAMonitorWithAnotherDpi) {
  Process setup(MakeSetup(Product{}, "setup.exe"));
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  const int dpi = PrefixDpi();
  std::map<std::string, ControlInfo> before = Snapshot(wizard);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, setup.Id());
  ASSERT_NE(process, nullptr);
  void* remote = VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(remote, nullptr);
  auto moveTo = [&](int newDpi) {
    RECT window;
    GetWindowRect(wizard.Handle(), &window);
    const RECT suggested = {window.left, window.top, window.left + 10, window.top + 10};
    WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr);
    DWORD_PTR result = 0;
    SendMessageTimeoutA(wizard.Handle(), WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), LPARAM(remote), SMTO_NORMAL,
                        kWaitMs, &result);
  };
  const int other = dpi == 96 ? 144 : 96;
  moveTo(other);
  EXPECT_EQ(wizard.Text("welcometitle"), "Welcome to the Example Editor installer!") << "the name is kept whole";
  std::map<std::string, ControlInfo> moved = Snapshot(wizard);
  ExpectScaledRules(moved, other);
  ExpectNothingCut(wizard, other);
  Screenshot("dpi-moved-to-" + std::to_string(other), wizard.Handle());
  moveTo(dpi);
  std::map<std::string, ControlInfo> back = Snapshot(wizard);
  for (const char* control : kControls) {
    EXPECT_EQ(back[control].left, before[control].left) << control;
    EXPECT_EQ(back[control].top, before[control].top) << control;
    EXPECT_EQ(back[control].width, before[control].width) << control;
    EXPECT_EQ(back[control].height, before[control].height) << control;
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
}

// ---------------------------------------------------------------------------------------------
// Uninstall

// The command line split as Windows splits it for a program's arguments.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  const std::wstring wide(commandLine.begin(), commandLine.end());
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> split;
  for (int i = 0; i < count; ++i) {
    const std::wstring argument = arguments[i];
    split.emplace_back(argument.begin(), argument.end());  // ASCII only
  }
  LocalFree(arguments);
  return split;
}

// Things a product of ours leaves beside its installation, which the uninstaller removes too: a
// file association named in the record, a key below the current user's Run key, and a folder of
// settings below the application data.
void AddProductTraces(const std::string& mainExe, const std::string& appData) {
  WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + mainExe, "fileassociations", kExtension);
  WriteRegistryText(HKEY_CLASSES_ROOT, kExtension, "", kFileClass);
  WriteRegistryText(HKEY_CLASSES_ROOT, kFileClass + "\\shell\\open\\command", "", "\"app.exe\" \"%1\"");
  WriteRegistryText(HKEY_CURRENT_USER, kRun + mainExe, "", "app.exe");
  if (!appData.empty()) WriteAll(AppDataFolder(appData) + "\\settings.ini", Bytes("[window]\r\n"));
}

// The uninstaller's welcome page, with the texts of uninstall mode.
void ExpectUninstallWelcome(const Window& wizard, const std::string& name) {
  EXPECT_EQ(wizard.Caption(), name + " Uninstaller - Kestrin");
  EXPECT_EQ(ShownPage(wizard), "welcomepage");
  EXPECT_EQ(wizard.Text("welcometitle"), "Welcome to the " + name + " Uninstaller!");
  EXPECT_EQ(wizard.Text("welcomelabel"), "Kestrin will uninstall " + name + " from your computer.");
  EXPECT_EQ(wizard.Text("clicknext1"), "Click 'Next' to begin uninstalling " + name + ".");
  EXPECT_FALSE(wizard.Control("back").enabled);
  EXPECT_TRUE(wizard.Control("next").enabled && wizard.Control("next").visible);
  EXPECT_TRUE(wizard.Control("cancel").enabled);
}

void ExpectUninstallFinish(const Window& wizard, const std::string& name) {
  ExpectPage(wizard, "uninstallfinishpage");
  EXPECT_EQ(wizard.Text("uninstallfinishtitle"), "Uninstall Complete!");
  EXPECT_EQ(wizard.Text("uninstallfinishlabel"), name + " was successfully removed from your computer.");
  EXPECT_EQ(wizard.Text("clickfinish2"), "Click 'Finish' to exit Kestrin.");
  EXPECT_FALSE(wizard.Control("back").enabled);
  EXPECT_FALSE(wizard.Control("next").visible);
  EXPECT_TRUE(wizard.Control("finish").visible && wizard.Control("finish").enabled);
  EXPECT_FALSE(wizard.Control("cancel").enabled);
}

// Installs through the wizard, then runs the uninstaller exactly as the recorded UninstallString
// says, and checks that everything the installation and the product left is gone but kestrun.exe.
TEST_F(E2E, RoundTripInstallThenUninstallThroughTheRecord) {
  struct Case {
    const char* what;
    std::string mainExe;
    std::string appData;
    bool otherGroupInVeltrane;  // then the Veltrane folder stays
  };
  const Case cases[] = {
      {"a group of its own in Veltrane, application data", kMainExe, "Example Data", false},
      {"a main program with a blank, Veltrane shared with another group", kBlankMainExe, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    Product product;
    product.license.reset();
    product.mainExe = c.mainExe;
    product.group = "\\Veltrane\\Example";
    product.appData = c.appData;
    const std::string otherGroup = VeltraneFolder() + "\\Other";
    if (c.otherGroupInVeltrane) WriteAll(otherGroup + "\\Other.lnk", Bytes("not a real link"));
    {
      Process setup(MakeSetup(product, "setup.exe"));
      Window wizard = Start(setup);
      ASSERT_TRUE(wizard);
      wizard.Press("next");
      wizard.Press("next");
      ExpectPage(wizard, "finishpage");
      wizard.Press("launch");
      wizard.Press("finish");
      ASSERT_TRUE(setup.WaitExit());
    }
    const std::string folder = DefaultFolder();
    const std::string group = GroupFolder(product.group);
    const std::string appPaths = kAppPaths + c.mainExe;
    ExpectInstalled(product, folder);
    ASSERT_TRUE(fs::exists(group + "Example Editor.lnk"));
    ASSERT_TRUE(fs::exists(DesktopLink(kShortName)));
    AddProductTraces(c.mainExe, c.appData);

    // Windows runs the recorded command: kestrun.exe, "-ui", the main program and the product, one
    // word each.
    const std::string command = ReadLocalMachineString(kUninstall + kShortName, "UninstallString", "").value;
    EXPECT_EQ(SplitCommandLine(command),
              (std::vector<std::string>{SharedUninstaller(), "-ui", c.mainExe, "/PRODUCT=" + kShortName}))
        << command;
    Process uninstaller(CommandLine{command});
    Window wizard = Start(uninstaller);
    ASSERT_TRUE(wizard);
    ExpectUninstallWelcome(wizard, kShortName);
    if (!c.otherGroupInVeltrane) Screenshot("7-uninstall-welcome", wizard.Handle());
    wizard.Press("next");
    ExpectUninstallFinish(wizard, kShortName);
    if (!c.otherGroupInVeltrane) Screenshot("8-uninstall-finish", wizard.Handle());

    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(group));
    EXPECT_EQ(fs::exists(VeltraneFolder()), c.otherGroupInVeltrane);
    EXPECT_EQ(fs::exists(otherGroup), c.otherGroupInVeltrane);
    EXPECT_TRUE(fs::exists(ProgramsFolder()));
    if (!c.appData.empty()) {
      EXPECT_FALSE(fs::exists(AppDataFolder(c.appData)));
    }
    EXPECT_TRUE(fs::exists(GetAppDataFolder().value));
    EXPECT_FALSE(fs::exists(DesktopLink(kShortName)));
    EXPECT_TRUE(fs::exists(GetDesktopFolder().value));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kExtension));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kFileClass));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ".txt"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, appPaths));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kRun + c.mainExe));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "software\\microsoft\\windows\\currentversion\\run"));
    EXPECT_TRUE(fs::exists(SharedUninstaller()));

    wizard.Press("finish");
    EXPECT_TRUE(uninstaller.WaitExit());
  }
}

// Installed into a folder that already held the user's files: uninstalling removes the product's
// files and the folders it made, and keeps the user's files with their folder, saying so.
TEST_F(E2E, RoundTripIntoAFolderWithTheUsersFilesKeepsThem) {
  Product product;
  product.license.reset();
  const fs::path tools = kWork / "Tools";
  WriteAll(tools / "mine.txt", Bytes("the user's own file"));
  WriteAll(tools / "notes" / "todo.txt", Bytes("the user's own notes"));
  {
    Process setup(MakeSetup(product, "setup.exe"));
    Window wizard = Start(setup);
    ASSERT_TRUE(wizard);
    wizard.Press("next");
    wizard.SetText("installpath", tools.string());
    wizard.Press("next");
    ExpectPage(wizard, "finishpage");
    wizard.Press("launch");
    wizard.Press("finish");
    ASSERT_TRUE(setup.WaitExit());
  }
  ExpectInstalled(product, tools.string());

  Process uninstaller(CommandLine{ReadLocalMachineString(kUninstall + kShortName, "UninstallString", "").value});
  Window wizard = Start(uninstaller);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  ExpectPage(wizard, "uninstallfinishpage");
  EXPECT_EQ(wizard.Text("uninstallfinishlabel"),
            "Example Editor was successfully removed from your computer.\r\n\r\nThe folder \"" + tools.string() +
                "\" was kept, because it holds files that were not installed with Example Editor.");
  Screenshot("uninstall-finish-folder-kept", wizard.Handle());
  for (const SourceFile& file : Files(product))
    EXPECT_FALSE(fs::exists(tools / (file.subFolder.empty() ? file.name : file.subFolder.substr(1) + "\\" + file.name)))
        << file.name;
  EXPECT_FALSE(fs::exists(tools / "docs")) << "a folder the installation made";
  EXPECT_FALSE(fs::exists(tools / FileListNameFor(kShortName)));
  EXPECT_EQ(ReadAll(tools / "mine.txt"), Bytes("the user's own file"));
  EXPECT_EQ(ReadAll(tools / "notes" / "todo.txt"), Bytes("the user's own notes"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe));
  wizard.Press("finish");
  EXPECT_TRUE(uninstaller.WaitExit());
}

// An installation record written by the test, with the installed folder, the group, the
// application data and the desktop shortcut it names.
struct Record {
  std::string path = (kWork / "Installed").string();
  std::string startpath = kGroup;
  std::string appData = "Example Data";
};

void WriteRecord(const Record& record) {
  const std::string appPaths = kAppPaths + kMainExe;
  WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths, "Path", record.path);
  WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths, "Displayname", kShortName);
  WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths, "Startpath", record.startpath);
  WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths, "Desktop", DesktopLink(kShortName));
  WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths, "AppData", record.appData);
  WriteRegistryText(HKEY_LOCAL_MACHINE, kUninstall + kShortName, "DisplayName", kShortName);
}

// What the test's record names, all of it present: the folder, the group, the application data and
// the desktop shortcut, a sentinel in every neighbouring place, and the registry record.
void MakeInstallation(const Record& record) {
  WriteAll(kWork / "Installed" / kMainExe, Bytes("program"));
  WriteAll(GroupFolder() + "Example Editor.lnk", Bytes("link"));
  WriteAll(GroupFolder("\\Other") + "Other.lnk", Bytes("another product's group"));
  fs::create_directories(VeltraneFolder());  // empty
  WriteAll(AppDataFolder("Example Data") + "\\settings.ini", Bytes("settings"));
  WriteAll(DesktopLink(kShortName), Bytes("link"));
  WriteRecord(record);
}

// Nothing of the installation above is gone.
void ExpectNothingRemoved() {
  EXPECT_TRUE(fs::exists(kWork / "Installed" / kMainExe));
  EXPECT_TRUE(fs::exists(GroupFolder() + "Example Editor.lnk"));
  EXPECT_TRUE(fs::exists(GroupFolder("\\Other") + "Other.lnk"));
  EXPECT_TRUE(fs::exists(VeltraneFolder()));
  EXPECT_TRUE(fs::exists(AppDataFolder("Example Data") + "\\settings.ini"));
  EXPECT_TRUE(fs::exists(DesktopLink(kShortName)));
  EXPECT_EQ(ReadLocalMachineString(kAppPaths + kMainExe, "Displayname", "").value, kShortName);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
}

// The uninstaller of a product with a 255-character name: on its pages every text is whole and no
// control overlaps another, the window title carries the whole name.
TEST_F(E2E, UninstallNoTextCutForTheLongestName) {
  std::string name;
  while (name.size() < 255) name += "Wonderful Example Product ";
  name.resize(255);
  MakeInstallation(Record{});
  WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Displayname", name);
  Process uninstaller(stub_, "-ui " + kMainExe);
  Window wizard = Start(uninstaller);
  ASSERT_TRUE(wizard);
  EXPECT_EQ(wizard.Caption(), name + " Uninstaller - Kestrin");
  ExpectNothingCut(wizard, PrefixDpi());
  Screenshot("dpi" + std::to_string(PrefixDpi()) + "-longest-name-uninstall", wizard.Handle());
  wizard.Click("cancel");
  auto box = WaitMessageBox(uninstaller.Id());
  ASSERT_TRUE(box);
  ASSERT_TRUE(Answer(*box, IDYES));
  EXPECT_TRUE(uninstaller.WaitExit());
  EXPECT_TRUE(fs::exists(kWork / "Installed" / kMainExe)) << "cancelled: nothing removed";
}

// Without a record of the named program, or without a name, there is nothing to uninstall; without
// a name not even when the App Paths key itself carries record values.
TEST_F(E2E, UninstallWithoutARecordSaysSoAndRemovesNothing) {
  MakeInstallation(Record{});
  WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths, "Displayname", kShortName);
  WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths, "Path", (kWork / "Installed").string());
  for (const char* arguments : {"-ui other.exe", "-ui", "-ui \"\""}) {
    SCOPED_TRACE(arguments);
    Process uninstaller(stub_, arguments);
    ASSERT_TRUE(uninstaller.Started());
    auto box = WaitMessageBox(uninstaller.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Error");
    EXPECT_EQ(box->text, "Could not find uninstall information for this program.");
    if (std::strcmp(arguments, "-ui") == 0) Screenshot("uninstall-no-record", box->window);
    ASSERT_TRUE(Answer(*box, IDOK));
    EXPECT_TRUE(uninstaller.WaitExit());
    EXPECT_EQ(uninstaller.ExitCode(), 3u);
    ExpectNothingRemoved();
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths));
  }
}

// The installed folder was deleted by hand: without the program in it the folder is not known to
// be the program's, so the procedure stops before anything else and the welcome page stays; once
// the folder is back, Next completes.
TEST_F(E2E, UninstallStopsWhenTheInstalledFolderIsGoneAndNextCanBeTriedAgain) {
  MakeInstallation(Record{});
  fs::remove_all(kWork / "Installed");
  Process uninstaller(stub_, "-ui " + kMainExe);
  Window wizard = Start(uninstaller);
  ASSERT_TRUE(wizard);
  wizard.Click("next");
  auto refused = WaitMessageBox(uninstaller.Id());
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->text.find("is not the program's own folder"), std::string::npos) << refused->text;
  ASSERT_TRUE(Answer(*refused, IDOK));
  ExpectUninstallWelcome(wizard, kShortName);
  EXPECT_EQ(ReadLocalMachineString(kAppPaths + kMainExe, "Path", "").value, (kWork / "Installed").string());
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
  EXPECT_TRUE(fs::exists(GroupFolder() + "Example Editor.lnk"));
  EXPECT_TRUE(fs::exists(DesktopLink(kShortName)));

  // Cancel asks the uninstall question; No keeps the page.
  wizard.Click("cancel");
  auto box = WaitMessageBox(uninstaller.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "Warning");
  EXPECT_EQ(box->text, "Are you sure you want to cancel this uninstall?");
  ASSERT_TRUE(Answer(*box, IDNO));

  WriteAll(kWork / "Installed" / kMainExe, Bytes("program"));
  wizard.Press("next");
  ExpectUninstallFinish(wizard, kShortName);
  EXPECT_FALSE(fs::exists(kWork / "Installed"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe));
}

// A record naming a folder that holds far more than the program is refused with a message that
// names it, and nothing at all is removed; the welcome page stays.
TEST_F(E2E, UninstallRefusesToDeleteASharedFolder) {
  const char* profile = std::getenv("USERPROFILE");
  const std::string folders[] = {
      "C:\\",
      "c:",
      "\\",
      GetWindowsDir(),
      "c:\\windows\\system32\\..\\",
      WithBackslash(GetProgramFilesDir().value),
      GetDesktopFolder().value,
      GetAppDataFolder().value,
      ShellFolder(CSIDL_PERSONAL),
      profile != nullptr ? profile : ShellFolder(CSIDL_PROFILE),
      // Folders that contain protected ones, and the rest of the system's.
      fs::path(ShellFolder(CSIDL_PROFILE)).parent_path().string(),  // the profiles root
      ShellFolder(CSIDL_COMMON_APPDATA),
      ShellFolder(CSIDL_SYSTEM),
      ShellFolder(CSIDL_LOCAL_APPDATA),
      WithBackslash(GetProgramFilesDir().value) + "..",
      fs::path(ShellFolder(CSIDL_COMMON_DOCUMENTS)).parent_path().string(),  // Public
  };
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    ASSERT_FALSE(folder.empty());
    Record record;
    record.path = folder;
    MakeInstallation(record);
    Process uninstaller(stub_, "-ui " + kMainExe);
    Window wizard = Start(uninstaller);
    ASSERT_TRUE(wizard);
    wizard.Click("next");
    auto box = WaitMessageBox(uninstaller.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Error");
    EXPECT_NE(box->text.find("\"" + folder + "\""), std::string::npos) << box->text;
    if (folder == "C:\\") Screenshot("uninstall-refused", box->window);
    ASSERT_TRUE(Answer(*box, IDOK));
    ExpectUninstallWelcome(wizard, kShortName);
    ExpectNothingRemoved();
  }
}

// A group name that names the Programs folder itself, and application-data names that lead out of
// the product's own folder, skip only their own step; the rest of the uninstallation goes on.
TEST_F(E2E, UninstallSkipsAStartMenuGroupOrApplicationDataThatIsNotTheProgramsOwn) {
  struct Case {
    std::string startpath, appData;
  };
  const Case cases[] = {{"\\", "Example Data"}, {"", "Example Data"}, {"\\..", "Example Data"},
                        {"\\Example\\..\\..", "Example Data"}, {"\\.", "Example Data"},
                        {"C:\\kestrin-e2e", "Example Data"}, {"\\ \\", "Example Data"}, {kGroup, ".."}, {kGroup, "."},
                        {kGroup, "Example Data\\..\\.."}, {kGroup, "/"}, {kGroup, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Startpath \"" + c.startpath + "\", AppData \"" + c.appData + "\"");
    Record record;
    record.startpath = c.startpath;
    record.appData = c.appData;
    MakeInstallation(record);
    WriteAll(WithBackslash(GetAppDataFolder().value) + "Other Product\\settings.ini", Bytes("another product's settings"));
    Process uninstaller(stub_, "-ui " + kMainExe);
    Window wizard = Start(uninstaller);
    ASSERT_TRUE(wizard);
    wizard.Press("next");
    ExpectUninstallFinish(wizard, kShortName);
    wizard.Press("finish");
    EXPECT_TRUE(uninstaller.WaitExit());

    EXPECT_FALSE(fs::exists(kWork / "Installed"));
    EXPECT_FALSE(fs::exists(DesktopLink(kShortName)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe));
    const bool groupStep = c.startpath == kGroup;
    EXPECT_NE(fs::exists(GroupFolder() + "Example Editor.lnk"), groupStep);
    EXPECT_NE(fs::exists(VeltraneFolder()), groupStep);  // tried only with the group step
    EXPECT_TRUE(fs::exists(GroupFolder("\\Other") + "Other.lnk"));
    // A record of an earlier Kestrin does not say whether the installation made the application
    // data: it goes only when empty, and this one holds the product's settings.
    EXPECT_TRUE(fs::exists(AppDataFolder("Example Data") + "\\settings.ini"));
    EXPECT_TRUE(fs::exists(WithBackslash(GetAppDataFolder().value) + "Other Product\\settings.ini"));
    fs::remove_all(WithBackslash(GetAppDataFolder().value) + "Other Product");
  }
}

// A record value of the wrong type is reported before anything is removed.
TEST_F(E2E, UninstallWithAnUnreadableRecordValueSaysSoAndRemovesNothing) {
  for (const char* name : {"Path", "desktop", "Files"}) {
    SCOPED_TRACE(name);
    MakeInstallation(Record{});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kAppPaths + kMainExe).c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    Process uninstaller(stub_, "-ui " + kMainExe);
    ASSERT_TRUE(uninstaller.Started());
    auto box = WaitMessageBox(uninstaller.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Error");
    EXPECT_NE(box->text.find(std::string("Invalid data type for '") + name + "'"), std::string::npos) << box->text;
    EXPECT_NE(box->text.find("Nothing was uninstalled."), std::string::npos) << box->text;
    ASSERT_TRUE(Answer(*box, IDOK));
    EXPECT_TRUE(uninstaller.WaitExit());
    WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Path", Record{}.path);
    WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Desktop", DesktopLink(kShortName));
    ExpectNothingRemoved();
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe);
  }
}

// A product name of separators only would make the uninstall key the Uninstall key itself.
TEST_F(E2E, UninstallRefusesARecordWhoseNameIsOnlySeparators) {
  MakeInstallation(Record{});
  WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Displayname", "\\");
  Process uninstaller(stub_, "-ui " + kMainExe);
  ASSERT_TRUE(uninstaller.Started());
  auto box = WaitMessageBox(uninstaller.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "Could not find uninstall information for this program.");
  ASSERT_TRUE(Answer(*box, IDOK));
  EXPECT_TRUE(uninstaller.WaitExit());
  EXPECT_TRUE(fs::exists(kWork / "Installed" / kMainExe));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
}

// A list of installed files that names things outside the installed folder removes only what
// lies below it: files are taken relative to the folder, and a folder outside is removed only when
// it is one of the installed folder's parents (and empty).
TEST_F(E2E, UninstallRemovesOnlyWhatTheListNamesBelowTheFolder) {
  MakeInstallation(Record{});
  WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Files", "kestrin-uninstall.lst");
  const std::string victim = (kWork / "victim.txt").string();
  WriteAll(victim, Bytes("not the product's"));
  fs::create_directories(kWork / "victim folder");
  WriteAll(kWork / "Installed" / "kestrin-uninstall.lst",
           Bytes("Kestrin installed files 1\r\nD .\r\nD " + (kWork / "victim folder").string() + "\r\nF " + kMainExe +
                 "\r\nF ..\\victim.txt\r\nF " + victim + "\r\nF \\kestrin-e2e\\victim.txt\r\n"));
  Process uninstaller(stub_, "-ui " + kMainExe);
  Window wizard = Start(uninstaller);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  ExpectUninstallFinish(wizard, kShortName);
  EXPECT_FALSE(fs::exists(kWork / "Installed"));
  EXPECT_EQ(ReadAll(victim), Bytes("not the product's"));
  EXPECT_TRUE(fs::exists(kWork / "victim folder"));
}

// ---------------------------------------------------------------------------------------------
// Unattended: /S without a display, exit codes, the log

// A registry value's type and data, read raw.
struct Value {
  DWORD type = REG_NONE;
  std::string text;
  DWORD number = 0;
};
Value ReadValue(HKEY root, const std::string& key, const std::string& name) {
  Value value;
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | RegistryViewOf(root, RegistryView), &handle) != ERROR_SUCCESS) return value;
  BYTE data[1024] = {};
  DWORD size = sizeof data - 1;
  if (RegQueryValueExA(handle, name.c_str(), nullptr, &value.type, data, &size) == ERROR_SUCCESS) {
    if (value.type == REG_DWORD) std::memcpy(&value.number, data, sizeof value.number);
    if (value.type == REG_SZ) value.text = reinterpret_cast<const char*>(data);
  }
  RegCloseKey(handle);
  return value;
}

// Installs and uninstalls with /S and no display: the files, the record with its Apps & Features
// values and their types, then nothing left after the quiet uninstall command.
TEST_F(E2E, SilentInstallAndUninstallLeaveNothing) {
  Product product;  // with a licence: taken as accepted
  product.appData = "Example Data";
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::string folder = (kWork / "Silent Folder").string();
  Process setup(setupPath, "/S /D=" + folder);
  ASSERT_EQ(RunToEnd(setup), 0u);
  ExpectInstalled(product, folder);
  EXPECT_TRUE(Installed());

  const std::string uninstall = kUninstall + kShortName;
  const std::string command = ReadLocalMachineString(uninstall, "UninstallString", "").value;
  EXPECT_EQ(command, SharedUninstaller() + " -ui " + kMainExe + " \"/PRODUCT=" + kShortName + "\"");
  const struct {
    const char* name;
    DWORD type;
    std::string text;
  } strings[] = {
      {"QuietUninstallString", REG_SZ, command + " /S"},
      {"DisplayVersion", REG_SZ, "2.1"},
      {"DisplayIcon", REG_SZ, folder + "\\" + kMainExe},
      {"InstallLocation", REG_SZ, folder},
      {"DisplayName", REG_SZ, kShortName},
  };
  for (const auto& v : strings) {
    const Value value = ReadValue(HKEY_LOCAL_MACHINE, uninstall, v.name);
    EXPECT_EQ(value.type, v.type) << v.name;
    EXPECT_EQ(value.text, v.text) << v.name;
  }
  const Value date = ReadValue(HKEY_LOCAL_MACHINE, uninstall, "InstallDate");
  EXPECT_EQ(date.type, DWORD(REG_SZ));
  EXPECT_EQ(date.text.size(), 8u) << date.text;
  EXPECT_EQ(date.text.find_first_not_of("0123456789"), std::string::npos) << date.text;
  uint64_t bytes = 0;
  for (const SourceFile& file : Files(product)) bytes += file.content.size();
  for (const auto& [name, number] : {std::pair<const char*, DWORD>{"EstimatedSize", DWORD((bytes + 1023) / 1024)},
                                     {"NoModify", 1}, {"NoRepair", 1}}) {
    const Value value = ReadValue(HKEY_LOCAL_MACHINE, uninstall, name);
    EXPECT_EQ(value.type, DWORD(REG_DWORD)) << name;
    EXPECT_EQ(value.number, number) << name;
  }

  Process uninstaller(CommandLine{command + " /S"});
  ASSERT_EQ(RunToEnd(uninstaller), 0u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(GroupFolder()));
  EXPECT_FALSE(fs::exists(DesktopLink(kShortName)));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, uninstall));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe));
}

// Both methods install, a solid package of several groups encrypted too; a solid package whose
// second group is damaged (its whole-package CRC made to match, so that the damage is found only
// when the group is decoded) fails as "File corrupt" and is undone.
TEST_F(E2E, SilentSolidAndClassicPackagesInstallAndADamagedGroupIsUndone) {
  Product product;
  product.license.reset();
  product.bigFileBytes = 200000;
  product.groupBytes = 65536;
  const std::string folder = (kWork / "Methods").string();
  const struct {
    const char* what;
    PackageMethod method;
    const char* password;
  } cases[] = {{"classic", PackageMethod::Classic, nullptr},
               {"solid", PackageMethod::Solid, nullptr},
               {"solid, encrypted", PackageMethod::Solid, "group secret"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    product.method = c.method;
    if (c.password) product.password = c.password;
    const std::string setupPath = MakeSetup(product, "setup.exe");
    SetEnvironmentVariableA("KESTRIN_PASSWORD", c.password);
    Process setup(setupPath, "/S /D=" + folder);
    EXPECT_EQ(RunToEnd(setup), 0u);
    SetEnvironmentVariableA("KESTRIN_PASSWORD", nullptr);
    ExpectInstalled(product, folder);
    Process uninstaller(CommandLine{ReadLocalMachineString(kUninstall + kShortName, "UninstallString", "").value + " /S"});
    EXPECT_EQ(RunToEnd(uninstaller), 0u);
    EXPECT_FALSE(fs::exists(folder));
  }

  Clean();
  product.password.reset();
  product.method = PackageMethod::Solid;
  const std::string damaged = MakeSetup(product, "damaged.exe");
  std::vector<uint8_t> bytes = ReadAll(damaged);
  TInstallInfo info;
  std::memcpy(&info, bytes.data() + bytes.size() - sizeof info, sizeof info);
  // The second group's chain follows the first one's last block.
  std::size_t position = info.ArchiveOffset + sizeof(TArchiveHeader);
  for (;;) {
    TBlockHeader block;
    std::memcpy(&block, bytes.data() + position, sizeof block);
    ASSERT_EQ(block.Compressed, 2);
    position += sizeof block + (block.BitCount + 63) / 64 * 8;
    if (block.LastBlock == 1) break;
  }
  bytes[position + sizeof(TBlockHeader) + 40] ^= 0x55;
  Crc32 crc;
  crc.Update(bytes.data() + info.ArchiveOffset, bytes.size() - sizeof info - info.ArchiveOffset);
  WritePackageCrc(info, crc.Value());
  std::memcpy(bytes.data() + bytes.size() - sizeof info, &info, sizeof info);
  WriteAll(damaged, bytes);
  const fs::path log = kWork / "damaged.log";
  Process run(damaged, "/S /LOG=" + log.string() + " /D=" + folder);
  EXPECT_EQ(RunToEnd(run), 2u);
  EXPECT_NE(ReadText(log).find("Error: File corrupt"), std::string::npos) << ReadText(log);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(SharedUninstaller()));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
}

// Each exit code from a real case, silently; nothing is written when the run is refused or fails.
TEST_F(E2E, SilentExitCodes) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::string damaged = MakeSetup(product, "damaged.exe");
  PatchInstallInfo(damaged, [](TInstallInfo& info) { info.ArchiveOffset = 0x7FFFFF00; });
  WriteAll(kWork / "blocker", Bytes("a file where a folder should be"));
  fs::create_directories(kWork / "in the way" / "readme.txt");
  const struct {
    const char* what;
    std::string program, arguments;
    DWORD code;
  } cases[] = {
      {"installed", setupPath, "/S /D=" + (kWork / "ok").string(), 0},
      {"a file cannot be written", setupPath, "/S /D=" + (kWork / "in the way").string(), 2},
      {"no package", stub_, "/S", 3},
      {"a damaged package", damaged, "/s", 3},
      {"no installation record", stub_, "-ui other.exe /S", 3},
      {"an unknown switch", setupPath, "/S /VERYSILENT", 4},
      {"help", setupPath, "/S /?", 4},
      {"a relative folder", setupPath, "/S /D=relapp", 4},
      {"an empty folder", setupPath, "/S /DIR=", 4},
      {"a folder inside a file", setupPath, "/S /DIR=\"" + (kWork / "blocker" / "sub").string() + "\"", 4},
      {"a device name inside the folder", setupPath, "/S /D=" + (kWork / "COM9" / "y").string(), 4},
      {"a device name with a superscript digit", setupPath, "/S /D=" + (kWork / "x").string() + "\\COM\u00B9", 4},
      {"a log that cannot be created", setupPath, "/S /LOG=" + (kWork / "no-such-folder" / "x.log").string(), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    Process run(c.program, c.arguments);
    EXPECT_EQ(RunToEnd(run), c.code);
    EXPECT_EQ(Installed(), c.code == 0);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe), c.code == 0);
  }
  EXPECT_FALSE(fs::exists(kWork / "in the way" / kMainExe)) << "undone";
  EXPECT_FALSE(fs::exists("relapp"));
}

// An encrypted package installs silently with its password from KESTRIN_PASSWORD or a file named
// by /PASSWORDFILE=; without one, or with a wrong one, nothing is written (exit code 2), and the
// password never reaches the log.
TEST_F(E2E, SilentPasswordFromTheEnvironmentOrAFile) {
  Product product;
  product.license.reset();
  product.password = "open sesame";
  const std::string setupPath = MakeSetup(product, "setup.exe");
  WriteAll(kWork / "right.txt", Bytes("open sesame\r\n"));
  WriteAll(kWork / "wrong.txt", Bytes("open sesame!\r\n"));
  const fs::path log = kWork / "password.log";
  const struct {
    const char* what;
    const char* environment;  // KESTRIN_PASSWORD, or null for none
    std::string arguments;
    DWORD code;
  } cases[] = {
      {"no password", nullptr, "", 2},
      {"a wrong password in the environment", "open sesame!", "", 2},
      {"a wrong password file", nullptr, " /PASSWORDFILE=" + (kWork / "wrong.txt").string(), 2},
      {"a password file that is missing", nullptr, " /PASSWORDFILE=" + (kWork / "missing.txt").string(), 2},
      {"the password in the environment", "open sesame", "", 0},
      {"the password file", "open sesame!", " /PASSWORDFILE=" + (kWork / "right.txt").string(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    SetEnvironmentVariableA("KESTRIN_PASSWORD", c.environment);
    Process setup(setupPath, "/S /LOG=" + log.string() + c.arguments);
    SetEnvironmentVariableA("KESTRIN_PASSWORD", nullptr);
    EXPECT_EQ(RunToEnd(setup), c.code);
    EXPECT_EQ(fs::exists(DefaultFolder()), c.code == 0);
    if (c.code == 0) ExpectInstalled(product, DefaultFolder());
    EXPECT_EQ(ReadText(log).find("open sesame"), std::string::npos) << ReadText(log);
  }
}

// The log of a silent install and uninstall of a small package: times, version, package,
// destination, every file, registry value and shortcut, every removal, errors with their cause.
TEST_F(E2E, SilentLogOfASmallPackage) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::string folder = (kWork / "Logged").string();
  const fs::path log = kWork / "setup.log";
  Process setup(setupPath, "/LOG=" + log.string() + " /S /D=" + folder);
  ASSERT_EQ(RunToEnd(setup), 0u);
  const std::string text = ReadText(log);
  const std::string expected[] = {
      "Kestrin setup started",
      "Installing Example Editor version 2.1 from " + setupPath + " into " + folder,
      "File: " + folder + "\\" + kMainExe + " (" + std::to_string(fs::file_size(product_)) + " bytes)",
      "File: " + folder + "\\docs\\manual.txt (13 bytes)",
      "Uninstaller: " + SharedUninstaller(),
      "Registry value: HKEY_LOCAL_MACHINE\\" + kAppPaths + kMainExe + "\\Path = \"" + folder + "\"",
      "Registry value: HKEY_LOCAL_MACHINE\\" + kUninstall + kShortName + "\\NoRepair = 1",
      "Shortcut: " + GroupFolder() + "Example Editor.lnk -> " + folder + "\\" + kMainExe,
      "Shortcut: " + DesktopLink(kShortName),
      "Ended with exit code 0",
  };
  for (const std::string& line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("Error"), std::string::npos) << text;
  EXPECT_EQ(text.compare(0, 2, "20"), 0) << "each line begins with the date";

  const fs::path uninstallLog = kWork / "uninstall.log";
  Process uninstaller(SharedUninstaller(), "-ui " + kMainExe + " /S /LOG=" + uninstallLog.string());
  ASSERT_EQ(RunToEnd(uninstaller), 0u);
  const std::string removal = ReadText(uninstallLog);
  for (const std::string& line : {std::string("Kestrin uninstaller started"), "Removed file: " + folder + "\\" + kMainExe,
                                  "Removed folder: " + folder + "\\docs", "Removed folder: " + folder,
                                  "Removed shortcut: " + DesktopLink(kShortName),
                                  "Removed registry key: HKEY_LOCAL_MACHINE\\" + kAppPaths + kMainExe,
                                  std::string("Ended with exit code 0")})
    EXPECT_NE(removal.find(line), std::string::npos) << line << "\n" << removal;

  // A refused command line writes nothing: the log stays as it was.
  Process refused(setupPath, "/S /LOG=" + log.string() + " /D=relapp");
  ASSERT_EQ(RunToEnd(refused), 4u);
  EXPECT_EQ(ReadText(log), text);
}

// A log never destroys a file: it is added to the end of one that exists, and refused (exit code 4,
// nothing written) for a refused command line and wherever the run writes or removes files: the
// installed folder when installing again or uninstalling, the uninstaller, the desktop shortcut and
// the Start menu group.
TEST_F(E2E, SilentLogNeverDestroysAFile) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::string folder = (kWork / "Logged").string();
  Process installed(setupPath, "/S /D=" + folder);
  ASSERT_EQ(RunToEnd(installed), 0u);
  const fs::path other = kWork / "settings.ini";
  WriteAll(other, Bytes("[another product]\r\n"));
  const std::string list = folder + "\\" + FileListNameFor(kShortName);
  const std::string uninstall = "-ui " + kMainExe + " /S";
  const std::string install = "/D=" + folder;  // the last argument
  const struct {
    const char* what;
    std::string program, log, arguments;
    DWORD code;
  } cases[] = {
      {"another file, a refused command line", setupPath, other.string(), "/BOGUS", 4},
      {"a new file, a refused command line", setupPath, (kWork / "new.log").string(), "/BOGUS", 4},
      {"an installed file, installing again", setupPath, folder + "\\readme.txt", install, 4},
      {"the list, installing again", setupPath, list, install, 4},
      {"the list, uninstalling", SharedUninstaller(), list, "", 4},
      {"the uninstaller", setupPath, SharedUninstaller(), install, 4},
      {"the desktop shortcut", setupPath, DesktopLink(kShortName), install, 4},
      {"in the Start menu group", setupPath, GroupFolder() + "notes.txt", install, 4},
      {"another file, installing again", setupPath, other.string(), install, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool existed = fs::exists(c.log);
    const std::vector<uint8_t> before = existed ? ReadAll(c.log) : std::vector<uint8_t>{};
    const std::vector<uint8_t> listBefore = ReadAll(list);
    const std::string log = "\"/LOG=" + c.log + "\" ";
    Process run(c.program, (c.program == setupPath ? "/S " + log : uninstall + " " + log) + c.arguments);
    EXPECT_EQ(RunToEnd(run), c.code);
    EXPECT_EQ(fs::exists(c.log), existed || c.code == 0);
    const std::vector<uint8_t> after = fs::exists(c.log) ? ReadAll(c.log) : std::vector<uint8_t>{};
    if (c.code != 0) {
      EXPECT_EQ(after, before) << "written";
      EXPECT_EQ(ReadAll(list), listBefore);
    } else {
      ASSERT_GT(after.size(), before.size());
      EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "not kept whole";
      EXPECT_NE(ReadText(c.log).find("Ended with exit code 0"), std::string::npos);
    }
    ExpectInstalled(product, folder);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe));
  }
}

// A run that fails in its finishing steps is undone (exit code 2: nothing installed, no record),
// and the log's error line names the path that failed: the uninstaller whose place is taken by a
// folder, on a first install; a desktop shortcut that cannot be saved (the desktop is a file); a
// subfolder whose place is taken by a file; the list of installed files whose place is taken by a
// folder.
TEST_F(E2E, SilentFailuresAreUndoneAndTheLogNamesThePath) {
  Product product;
  product.license.reset();
  const std::string setupPath = MakeSetup(product, "setup.exe");
  const std::string folder = (kWork / "Failing").string();
  const fs::path log = kWork / "failing.log";
  const char shellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::string desktop = GetDesktopFolder().value;
  const std::string desktopFile = (kWork / "desktop is a file").string();
  const struct {
    const char* what;
    std::function<void()> arrange, restore;
    std::string failed;  // the path the error line names
  } cases[] = {
      {"the uninstaller", [] { fs::create_directories(SharedUninstaller()); }, [] { fs::remove(SharedUninstaller()); },
       SharedUninstaller()},
      {"the desktop shortcut",
       [&] {
         WriteAll(desktopFile, Bytes("a file"));
         WriteRegistryText(HKEY_CURRENT_USER, shellFolders, "Desktop", desktopFile);
       },
       [&] { WriteRegistryText(HKEY_CURRENT_USER, shellFolders, "Desktop", desktop); },
       desktopFile + "\\" + kShortName + ".lnk"},
      {"a subfolder", [&] { WriteAll(folder + "\\docs", Bytes("a file")); }, [] {}, folder + "\\docs\\manual.txt"},
      {"the list", [&] { fs::create_directories(folder + "\\" + FileListNameFor(kShortName)); }, [] {},
       folder + "\\" + FileListNameFor(kShortName)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    fs::remove_all(folder);
    fs::remove(log);
    c.arrange();
    Process run(setupPath, "/S /LOG=" + log.string() + " /D=" + folder);
    const DWORD code = RunToEnd(run);
    c.restore();
    EXPECT_EQ(code, 2u);
    EXPECT_FALSE(fs::is_regular_file(SharedUninstaller()));
    EXPECT_FALSE(fs::exists(folder + "\\" + kMainExe));
    EXPECT_FALSE(fs::exists(GroupFolder()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
    const std::string text = ReadText(log);
    const std::size_t error = text.find("Error: ");
    EXPECT_NE(error, std::string::npos) << text;
    const std::string line = error == std::string::npos ? text : text.substr(error, text.find('\r', error) - error);
    EXPECT_NE(line.find("(" + c.failed + ")"), std::string::npos) << line;
  }
  EXPECT_EQ(GetDesktopFolder().value, desktop);
}

// ---------------------------------------------------------------------------------------------
// Uninstalling takes only what is the product's own

// Two products whose main programs share a name: the second neither takes the first one's record
// silently nor unasked in the wizard; once it has, the first one's uninstall command finds a record
// that is not its own and removes nothing, and the second one's own command removes only it.
TEST_F(E2E, UninstallOfOneProductNeverTakesAnotherWithTheSameMainProgram) {
  Product first;
  first.license.reset();
  const std::string firstFolder = (kWork / "First").string();
  Process installFirst(MakeSetup(first, "first.exe"), "/S /D=" + firstFolder);
  ASSERT_EQ(RunToEnd(installFirst), 0u);
  const std::string firstCommand = ReadLocalMachineString(kUninstall + kShortName, "UninstallString", "").value;

  Product other;
  other.name = kOtherName;
  other.group = "\\Other";
  other.license.reset();
  const std::string otherSetup = MakeSetup(other, "other.exe");
  const std::string otherFolder = (kWork / "Other").string();
  Process refused(otherSetup, "/S /D=" + otherFolder);
  EXPECT_EQ(RunToEnd(refused), 6u);
  EXPECT_FALSE(fs::exists(otherFolder));
  EXPECT_EQ(ReadLocalMachineString(kAppPaths + kMainExe, "Displayname", "").value, kShortName);

  // The wizard asks: No keeps the destination page and writes nothing, Yes installs. The log,
  // opened at the first try, is still refused inside a folder chosen after No.
  const fs::path logFolder = kWork / "Logs";
  fs::create_directories(logFolder);
  Process setup(otherSetup, "/LOG=" + (logFolder / "setup.log").string() + " /D=" + otherFolder);
  Window wizard = Start(setup);
  ASSERT_TRUE(wizard);
  wizard.Press("next");
  for (int answer : {IDNO, IDYES}) {
    wizard.Click("next");
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Warning");
    EXPECT_EQ(box->text, "\"app.exe\" is installed as part of Example Editor, whose uninstall information installing "
                         "Other Product would take over. Install anyway?");
    if (answer == IDNO) Screenshot("install-takes-over-a-record", box->window);
    ASSERT_TRUE(Answer(*box, answer));
    if (answer == IDNO) {
      ExpectPage(wizard, "destinationpage");
      EXPECT_FALSE(fs::exists(otherFolder));
      wizard.SetText("installpath", logFolder.string());
      wizard.Click("next");
      auto refusedLog = WaitMessageBox(setup.Id());
      ASSERT_TRUE(refusedLog);
      EXPECT_NE(refusedLog->text.find("cannot be written there"), std::string::npos) << refusedLog->text;
      ASSERT_TRUE(Answer(*refusedLog, IDOK));
      ExpectPage(wizard, "destinationpage");
      wizard.SetText("installpath", otherFolder);
    }
  }
  ExpectPage(wizard, "finishpage");
  wizard.Press("launch");
  wizard.Press("finish");
  ASSERT_TRUE(setup.WaitExit());

  Process wrong(CommandLine{firstCommand + " /S"});
  EXPECT_EQ(RunToEnd(wrong), 6u);
  ExpectInstalled(other, otherFolder);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kOtherName));
  Process right(CommandLine{ReadLocalMachineString(kUninstall + kOtherName, "QuietUninstallString", "").value});
  EXPECT_EQ(RunToEnd(right), 0u);
  EXPECT_FALSE(fs::exists(otherFolder));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kOtherName));
  ExpectInstalled(first, firstFolder);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName)) << "the first product's entry stays";
}

// A file that cannot be removed (held open without sharing) is named on the finish page and in
// the log; the record and the list stay, the exit code says the run failed, and once the file is
// free the same command finishes.
// A file in use is asked about before anything is removed: Cancel ends the uninstaller with
// nothing removed, and so does /S without /CLOSEAPPLICATIONS (exit code 9); once the file is free
// the same command removes everything. (Continue, and the removal when Windows restarts, are
// upgrade_e2e_test.cpp's.)
TEST_F(E2E, UninstallWithAFileInUseAsksFirstAndCanBeRunAgain) {
  Product product;
  product.license.reset();
  const std::string folder = (kWork / "In Use").string();
  Process setup(MakeSetup(product, "setup.exe"), "/S /D=" + folder);
  ASSERT_EQ(RunToEnd(setup), 0u);
  const std::string mainPath = folder + "\\" + kMainExe;
  HANDLE held = CreateFileA(mainPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string command = ReadLocalMachineString(kUninstall + kShortName, "UninstallString", "").value;

  Process uninstaller(CommandLine{command});
  Window wizard = Start(uninstaller);
  ASSERT_TRUE(wizard);
  wizard.Click("next");
  const auto box = WaitMessageBox(uninstaller.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "These programs use files that need to be replaced or removed:\n\n" + mainPath +
                           "\n\nClose them and click Try Again, or click Continue to have them closed. Files "
                           "still in use are then replaced or removed when Windows restarts.");
  ASSERT_TRUE(Answer(*box, IDCANCEL));
  ASSERT_TRUE(uninstaller.WaitExit());
  EXPECT_EQ(uninstaller.ExitCode(), 1u);
  EXPECT_TRUE(fs::exists(folder + "\\readme.txt"));
  EXPECT_TRUE(fs::exists(folder + "\\" + FileListNameFor(kShortName)));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
  EXPECT_TRUE(fs::exists(GroupFolder()));

  const fs::path log = kWork / "uninstall.log";
  Process silent(CommandLine{command + " /S /LOG=" + log.string()});
  EXPECT_EQ(RunToEnd(silent), 9u);
  EXPECT_NE(ReadText(log).find("In use by: " + mainPath), std::string::npos) << ReadText(log);
  EXPECT_NE(ReadText(log).find("Ended with exit code 9"), std::string::npos) << ReadText(log);
  EXPECT_TRUE(fs::exists(folder + "\\readme.txt"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));

  CloseHandle(held);
  Process again(CommandLine{command + " /S"});
  EXPECT_EQ(RunToEnd(again), 0u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(GroupFolder()));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kShortName));
}

// Records and lists that would lead the uninstaller elsewhere, each next to what it must not
// touch: a link inside the installed folder (planted in the prefix by plant-link.sh, leading to a
// folder of the prefix), the user's Documents named as a parent the installation made, a desktop
// value that is no shortcut on the desktop, file associations naming the shell's own keys, a record
// without a list naming a folder that does not hold the program, and lists too long to be ours.
TEST_F(E2E, SilentUninstallTakesOnlyTheProductsOwn) {
  const fs::path links = "C:\\kestrin-links";
  const fs::path secret = links / "outside" / "secret.txt";
  ASSERT_TRUE(fs::exists(secret)) << "plant-link.sh did not run";
  const std::string documents = ShellFolder(CSIDL_PERSONAL);
  ASSERT_FALSE(documents.empty());
  const std::string list = "kestrin-uninstall.lst";
  const std::string testClass = "CLSID\\{7E571E57-0000-4000-8000-00000000CAFE}";
  const std::string header = "Kestrin installed files 2\r\n";
  std::string manyFolders = header + "F app.exe\r\nD .\r\n";
  for (int i = 0; i < 50000; ++i) manyFolders += "D gone" + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    std::string folder;  // the record's Path, holding app.exe
    std::string listText;  // "" for a record without a list
    std::function<void()> prepare;
    std::function<void()> check;  // what must stay
    DWORD code;  // STILL_ACTIVE: not checked
  };
  const Case cases[] = {
      {"a link in the installed folder", (links / "Installed").string(),
       header + "F link\\secret.txt\r\nF app.exe\r\nD link\r\nD .\r\n", [] {},
       [&] { EXPECT_TRUE(fs::exists(secret)); }, 0},
      {"a link in a folder removed whole", (links / "Installed").string(), "", [] {},
       [&] { EXPECT_TRUE(fs::exists(secret)); }, STILL_ACTIVE},
      {"the user's Documents named as a parent the installation made", documents + "\\Example App",
       header + "F app.exe\r\nD .\r\nD " + documents + "\r\n", [] {},
       [&] { EXPECT_TRUE(fs::exists(documents)); }, 0},
      {"a desktop value naming another file", (kWork / "Installed").string(), "",
       [] {
         WriteAll(kWork / "victim.txt", Bytes("the user's"));
         WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Desktop", (kWork / "victim.txt").string());
       },
       [] { EXPECT_TRUE(fs::exists(kWork / "victim.txt")); }, 0},
      {"a desktop value naming a file on the desktop that is no shortcut", (kWork / "Installed").string(), "",
       [] {
         WriteAll(WithBackslash(GetDesktopFolder().value) + "notes.txt", Bytes("the user's"));
         WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Desktop",
                    WithBackslash(GetDesktopFolder().value) + "notes.txt");
       },
       [] {
         EXPECT_TRUE(fs::exists(WithBackslash(GetDesktopFolder().value) + "notes.txt"));
         fs::remove(WithBackslash(GetDesktopFolder().value) + "notes.txt");
       },
       0},
      {"a file association naming the shell's CLSID key", (kWork / "Installed").string(), "",
       [&] {
         WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "fileassociations", "CLSID");
         WriteRegistryText(HKEY_CLASSES_ROOT, testClass, "", "a class of the test's, below the shell's key");
       },
       [&] {
         EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, testClass));
         DeleteRegistryTree(HKEY_CLASSES_ROOT, testClass);
       },
       0},
      {"a file association whose class is the shell's Folder key", (kWork / "Installed").string(), "",
       [] {
         WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "fileassociations", kExtension);
         WriteRegistryText(HKEY_CLASSES_ROOT, kExtension, "", "Folder");
       },
       [] {
         EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Folder"));
         EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kExtension)) << "the product's own extension goes";
       },
       0},
      {"a record without a list naming a folder without the program", (kWork / "Shared").string(), "",
       [] {
         WriteAll(kWork / "Shared" / "other.txt", Bytes("another product's"));
         fs::remove(kWork / "Shared" / kMainExe);
       },
       [] { EXPECT_TRUE(fs::exists(kWork / "Shared" / "other.txt")); }, 2},
      {"a line longer than any path", (kWork / "Installed").string(),
       header + "F app.exe\r\nF " + std::string(4 << 20, 'x') + "\r\n", [] {},
       [] { EXPECT_TRUE(fs::exists(kWork / "Installed" / kMainExe)); }, 2},
      {"fifty thousand folders", (kWork / "Installed").string(), manyFolders, [] {},
       [] { EXPECT_FALSE(fs::exists(kWork / "Installed")); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record record;
    record.path = c.folder;
    MakeInstallation(record);
    WriteAll(fs::path(c.folder) / kMainExe, Bytes("program"));
    if (!c.listText.empty()) {
      WriteAll(fs::path(c.folder) / list, Bytes(c.listText));
      WriteRegistryText(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe, "Files", list);
    }
    c.prepare();
    Process uninstaller(stub_, "-ui " + kMainExe + " /S");
    const DWORD code = RunToEnd(uninstaller);
    if (c.code != STILL_ACTIVE) EXPECT_EQ(code, c.code);
    c.check();
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe), code != 0) << "the record goes only with success";
    Clean();
    // The link's folder is left to plant-link.sh: removing it here could follow the link.
    std::error_code ignored;
    if (c.folder.rfind(links.string(), 0) != 0) fs::remove_all(c.folder, ignored);
  }
}

}  // namespace
}  // namespace kestrin::e2e
