// Upgrades and files in use, with the real setup.exe under Wine: a second version installed over
// the first (into its folder, the files it dropped removed, the user's kept), an older version
// over a newer one (refused silently, asked in the wizard, allowed by /ALLOWDOWNGRADE), and a
// file that this test holds open without sharing while a setup or an uninstall replaces or removes
// it (the question, Try Again, Continue, /CLOSEAPPLICATIONS, and the replacement when Windows
// restarts, exit code 3010).
//
// Wine's Restart Manager names no applications (RmGetList reports none, RmShutdown and RmRestart
// do nothing), so what these tests reach is the look at the files themselves: a file held without
// sharing cannot be opened for deleting. Closing an application through RmShutdown cannot be
// tested here.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/registry_helpers.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"
#include "tools/translation_file.h"

namespace kestrin::e2e {
namespace {

const fs::path kWork = "C:\\kestrin-upgrade";
const std::string kName = "Upgrade Example";

std::string Folder() { return (kWork / "Installed Here").string(); }

// What Windows does when it restarts: the pending moves and deletions, in order; then none is left.
void SimulateRestart() {
  std::vector<std::string> names;
  std::string text = PendingRenames(), name;
  for (char c : text) {
    if (c != '|') {
      name += c;
      continue;
    }
    names.push_back(name);
    name.clear();
  }
  auto plain = [](std::string n) {
    if (!n.empty() && n[0] == '!') n.erase(0, 1);
    return n.rfind("\\??\\", 0) == 0 ? n.substr(4) : n;
  };
  for (std::size_t k = 0; k + 1 < names.size() && !names[k].empty(); k += 2) {
    const std::string from = plain(names[k]), to = plain(names[k + 1]);
    if (!to.empty())
      MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
    else if (!DeleteFileA(from.c_str()))
      RemoveDirectoryA(from.c_str());
  }
  ClearPendingRenames();
}

// A version of the product: its files by path below the installed folder and their contents.
struct Version {
  std::string version;
  FileTexts files;
};

// Version 1 carries old.txt and extra\old2.txt, which version 2 drops; both carry data.bin.
const Version kV1 = {"1.9", {{"data.bin", "data one"}, {"old.txt", "old"}, {"extra\\old2.txt", "old two"}}};
const Version kV2 = {"1.10", {{"data.bin", "data two"}, {"new.txt", "new"}}};

class Upgrade : public E2eFixture {
 protected:
  Upgrade() : E2eFixture(kWork) {}

  void Clean() override {
    std::error_code ignored;
    fs::remove_all(kWork, ignored);
    RemoveRecordAndShortcuts(kName, "upgrade-app.exe");
    DeleteFileA(SharedUninstaller().c_str());
    ClearPendingRenames();
  }

  std::string MakeSetup(const Version& v) {
    std::vector<PackageSource> sources = {{"upgrade-app.exe", "", product_}};
    for (const PackageSource& source : WriteSources(kWork / ("source-" + v.version), v.files))
      sources.push_back(source);
    PackageSettings settings;
    settings.ProgramName = kName;
    settings.Version = v.version;
    settings.MainExe = "upgrade-app.exe";
    settings.DefaultSubdir = "\\Upgrade Example";
    settings.StartMenuFolder = "\\Upgrade Example";
    // German too: the questions are translated.
    settings.Translations = MakeTranslationBlock({{BuiltInTranslation("en"), ""}, {BuiltInTranslation("de"), ""}});
    return Pack(kWork / ("setup-" + v.version + ".exe"), test::ReadAll(stub_), settings, sources);
  }

  static std::string Recorded(const char* value) {
    return ReadLocalMachineString(kUninstall + kName, value, "(none)").value;
  }
  static void ExpectFiles(const Version& v) {
    for (const auto& [path, content] : v.files) EXPECT_EQ(ReadText(Folder() + "\\" + path), content) << path;
  }
  // No temporary file of a run is left in the installed folder but one the restart moves.
  static void ExpectNoTemporaryFilesBut(const std::string& pending) {
    for (const auto& entry : fs::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("kst", 0) == 0 && entry.path().extension() == ".tmp")
        EXPECT_NE(pending.find(entry.path().string()), std::string::npos) << name << " is left behind";
    }
  }
};

// Version 1 into a folder of the user's choice, a file of the user's beside it; version 2 with no
// folder given lands in the same folder, removes what it no longer carries and keeps the user's
// file; the wizard offers that folder too.
TEST_F(Upgrade, SecondVersionTakesTheFirstOnesFolderAndRemovesWhatItDropped) {
  const std::string v1 = MakeSetup(kV1), v2 = MakeSetup(kV2);
  ASSERT_EQ(Run(v1, "/S /D=" + Folder()), 0u);
  ExpectFiles(kV1);
  test::WriteAll(Folder() + "\\user.txt", std::vector<uint8_t>{'m', 'i', 'n', 'e'});
  test::WriteAll(Folder() + "\\extra\\notes.txt", std::vector<uint8_t>{'n'});

  const std::string log = (kWork / "upgrade.log").string();
  ASSERT_EQ(Run(v2, "/S /LOG=" + log), 0u) << ReadText(log);
  ExpectFiles(kV2);
  EXPECT_EQ(Recorded("DisplayVersion"), "1.10");
  EXPECT_EQ(Recorded("InstallLocation"), Folder());
  EXPECT_FALSE(fs::exists(Folder() + "\\old.txt"));
  EXPECT_FALSE(fs::exists(Folder() + "\\extra\\old2.txt"));
  // The user's files stay, and with them the folder that holds one.
  EXPECT_EQ(ReadText(Folder() + "\\user.txt"), "mine");
  EXPECT_TRUE(fs::exists(Folder() + "\\extra\\notes.txt"));
  const std::string list = ReadText(Folder() + "\\" + FileListNameFor(kName));
  EXPECT_NE(list.find("F new.txt"), std::string::npos) << list;
  EXPECT_EQ(list.find("old.txt"), std::string::npos) << list;
  EXPECT_EQ(list.find("user.txt"), std::string::npos) << list;
  EXPECT_NE(ReadText(log).find("Upgrading version 1.9"), std::string::npos) << ReadText(log);
  EXPECT_NE(ReadText(log).find("Removed file: " + Folder() + "\\old.txt"), std::string::npos) << ReadText(log);
  ExpectNoTemporaryFilesBut("");

  // Without the user's file the dropped folder goes too.
  fs::remove(Folder() + "\\extra\\notes.txt");
  ASSERT_EQ(Run(v1, "/S /ALLOWDOWNGRADE"), 0u);
  ASSERT_EQ(Run(v2, "/S"), 0u);
  EXPECT_FALSE(fs::exists(Folder() + "\\extra"));

  Process wizard(v2);
  Window window = FindWizard(wizard.Id());
  ASSERT_TRUE(window);
  window.Click("next");
  ASSERT_TRUE(WaitFor([&] { return window.Control("destinationpage").visible; }));
  EXPECT_EQ(window.Text("installpath"), Folder());
  window.Click("cancel");
  const auto sure = WaitMessageBox(wizard.Id());
  ASSERT_TRUE(sure);
  Answer(*sure, IDYES);
  EXPECT_TRUE(wizard.WaitExit());
}

// An older version over a newer one: refused by /S (exit code 8, nothing changed), asked in the
// wizard (No keeps the destination page), installed with /ALLOWDOWNGRADE. Versions are ordered by
// their numbers: 1.10 is newer than 1.9.
TEST_F(Upgrade, OlderVersionOverANewerOneAsksFirst) {
  const std::string v1 = MakeSetup(kV1), v2 = MakeSetup(kV2);
  ASSERT_EQ(Run(v2, "/S /D=" + Folder()), 0u);
  const std::string log = (kWork / "downgrade.log").string();
  EXPECT_EQ(Run(v1, "/S /LOG=" + log), 8u);
  EXPECT_NE(ReadText(log).find(kName + " 1.10 is installed; 1.9 is an older version."), std::string::npos)
      << ReadText(log);
  const std::string germanLog = (kWork / "downgrade-de.log").string();
  EXPECT_EQ(Run(v1, "/S /LANG=de /LOG=" + germanLog), 8u);
  EXPECT_NE(ReadText(germanLog).find(kName + " 1.10 ist installiert; 1.9 ist eine ältere Version."), std::string::npos)
      << ReadText(germanLog);
  ExpectFiles(kV2);
  EXPECT_EQ(Recorded("DisplayVersion"), "1.10");

  {
    Process wizard(v1);
    Window window = FindWizard(wizard.Id());
    ASSERT_TRUE(window);
    window.Click("next");
    ASSERT_TRUE(WaitFor([&] { return window.Control("destinationpage").visible; }));
    window.Click("next");
    const auto box = WaitMessageBox(wizard.Id());
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find("1.9 is an older version. Install anyway?"), std::string::npos) << box->text;
    ASSERT_TRUE(Answer(*box, IDNO));
    EXPECT_TRUE(window.Control("destinationpage").visible);
    window.Click("cancel");
    const auto sure = WaitMessageBox(wizard.Id());
    ASSERT_TRUE(sure);
    Answer(*sure, IDYES);
    ASSERT_TRUE(wizard.WaitExit());
    EXPECT_EQ(wizard.ExitCode(), 1u);
  }
  EXPECT_EQ(Recorded("DisplayVersion"), "1.10");

  EXPECT_EQ(Run(v1, "/S /ALLOWDOWNGRADE"), 0u);
  ExpectFiles(kV1);
  EXPECT_EQ(Recorded("DisplayVersion"), "1.9");
}

// Version 2 over version 1 while data.bin is held: /S alone ends with exit code 9 and changes
// nothing; the wizard asks, naming the file, Try Again asks again while it is held and goes on
// once it is free.
TEST_F(Upgrade, FileInUseIsAskedAboutAndTryAgainGoesOnOnceItIsFree) {
  const std::string v1 = MakeSetup(kV1), v2 = MakeSetup(kV2);
  ASSERT_EQ(Run(v1, "/S /D=" + Folder()), 0u);
  const std::string data = Folder() + "\\data.bin";
  Held held(data);
  ASSERT_TRUE(held.Holds());

  const std::string log = (kWork / "held.log").string();
  EXPECT_EQ(Run(v2, "/S /LOG=" + log), 9u);
  EXPECT_NE(ReadText(log).find("In use by: " + data), std::string::npos) << ReadText(log);
  // Nothing was written, so nothing is undone.
  EXPECT_NE(ReadText(log).find("Files in use: nothing was installed"), std::string::npos) << ReadText(log);
  EXPECT_EQ(ReadText(log).find("Cancelled: undoing"), std::string::npos) << ReadText(log);
  EXPECT_EQ(Recorded("DisplayVersion"), "1.9");
  EXPECT_TRUE(fs::exists(Folder() + "\\old.txt"));

  Process wizard(v2);
  Window window = FindWizard(wizard.Id());
  ASSERT_TRUE(window);
  window.Click("next");
  ASSERT_TRUE(WaitFor([&] { return window.Control("destinationpage").visible; }));
  window.Click("next");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto box = WaitMessageBox(wizard.Id());
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find(data), std::string::npos) << box->text;
    EXPECT_NE(box->text.find("Try Again"), std::string::npos) << box->text;
    if (attempt == 0) Screenshot("files-in-use", box->window);
    if (attempt == 1) held.Release();
    ASSERT_TRUE(Answer(*box, IDTRYAGAIN));
  }
  ASSERT_TRUE(WaitFor([&] { return window.Control("finishpage").visible; }, kRunMs));
  window.Click("finish");
  ASSERT_TRUE(wizard.WaitExit());
  EXPECT_EQ(wizard.ExitCode(), 0u);
  ExpectFiles(kV2);
  EXPECT_EQ(PendingRenames(), "");
}

// The file stays held: Continue in the wizard (and /CLOSEAPPLICATIONS with /S) installs the rest,
// leaves the new data.bin to replace the held one when Windows restarts, says so on the finish
// page and ends with exit code 3010. The only temporary file left is the one the restart moves,
// and the log names it. The uninstaller does the same for the files it removes.
TEST_F(Upgrade, FileStillInUseIsReplacedAtTheRestartWithExitCode3010) {
  const std::string v1 = MakeSetup(kV1), v2 = MakeSetup(kV2);
  ASSERT_EQ(Run(v1, "/S /D=" + Folder()), 0u);
  const std::string data = Folder() + "\\data.bin";
  {
    Held held(data);
    ASSERT_TRUE(held.Holds());
    Process wizard(v2);
    Window window = FindWizard(wizard.Id());
    ASSERT_TRUE(window);
    window.Click("next");
    ASSERT_TRUE(WaitFor([&] { return window.Control("destinationpage").visible; }));
    window.Click("next");
    const auto box = WaitMessageBox(wizard.Id());
    ASSERT_TRUE(box);
    ASSERT_TRUE(Answer(*box, IDCONTINUE));
    ASSERT_TRUE(WaitFor([&] { return window.Control("finishpage").visible; }, kRunMs));
    EXPECT_NE(window.Text("finishlabel").find("Windows must be restarted to finish"), std::string::npos)
        << window.Text("finishlabel");
    Screenshot("restart-needed", window.Handle());
    window.Click("finish");
    ASSERT_TRUE(wizard.WaitExit());
    EXPECT_EQ(wizard.ExitCode(), 3010u);
    EXPECT_EQ(ReadText(Folder() + "\\new.txt"), "new");
    EXPECT_FALSE(fs::exists(Folder() + "\\old.txt"));
    const std::string pending = PendingRenames();
    EXPECT_NE(pending.find("|!\\??\\" + data + "|"), std::string::npos) << pending;
    ExpectNoTemporaryFilesBut(pending);
  }
  EXPECT_EQ(ReadText(data), "data one") << "the held file is replaced at the restart";
  SimulateRestart();
  EXPECT_EQ(ReadText(data), "data two");
  ExpectNoTemporaryFilesBut("");

  // Silent, over the same version: /CLOSEAPPLICATIONS goes on with the file held.
  {
    Held held(data);
    const std::string log = (kWork / "close.log").string();
    EXPECT_EQ(Run(v2, "/S /CLOSEAPPLICATIONS /LOG=" + log), 3010u) << ReadText(log);
    const std::string pending = PendingRenames();
    EXPECT_NE(pending.find("|!\\??\\" + data + "|"), std::string::npos) << pending;
    ExpectNoTemporaryFilesBut(pending);
    EXPECT_NE(ReadText(log).find("Replaced at the next restart: " + data), std::string::npos) << ReadText(log);
    EXPECT_NE(ReadText(log).find("Ended with exit code 3010"), std::string::npos) << ReadText(log);
  }
  SimulateRestart();

  // Uninstalling: /S alone removes nothing (9); the wizard asks, Continue removes the rest, the
  // held file goes at the restart, and the record goes now.
  Held held(data);
  const std::string command = Recorded("UninstallString");
  {
    Process silent(CommandLine{command + " /S"});
    ASSERT_TRUE(silent.WaitExit(kRunMs));
    EXPECT_EQ(silent.ExitCode(), 9u);
    EXPECT_TRUE(fs::exists(Folder() + "\\new.txt"));
  }
  const std::string uninstallLog = (kWork / "uninstall.log").string();
  Process uninstaller(CommandLine{command + " /LOG=" + uninstallLog});
  Window window = FindForm(uninstaller.Id(), [](const std::string& caption) {
    return caption.find("Uninstaller") != std::string::npos;
  });
  ASSERT_TRUE(window);
  window.Click("next");
  const auto box = WaitMessageBox(uninstaller.Id());
  ASSERT_TRUE(box);
  EXPECT_NE(box->text.find(data), std::string::npos) << box->text;
  ASSERT_TRUE(Answer(*box, IDCONTINUE));
  ASSERT_TRUE(WaitFor([&] { return window.Control("uninstallfinishpage").visible; }, kRunMs));
  EXPECT_NE(window.Text("uninstallfinishlabel").find("Windows must be restarted to finish"), std::string::npos)
      << window.Text("uninstallfinishlabel");
  window.Click("finish");
  ASSERT_TRUE(uninstaller.WaitExit());
  EXPECT_EQ(uninstaller.ExitCode(), 3010u);
  EXPECT_FALSE(fs::exists(Folder() + "\\new.txt"));
  EXPECT_EQ(Recorded("DisplayName"), "(none)");
  const std::string pending = PendingRenames();
  EXPECT_NE(pending.find("\\??\\" + data + "||"), std::string::npos) << pending;
  EXPECT_NE(pending.find("\\??\\" + Folder() + "||"), std::string::npos) << pending << ReadText(uninstallLog);
  EXPECT_NE(ReadText(uninstallLog).find("Removed at the next restart: " + Folder() + "\r\n"), std::string::npos)
      << ReadText(uninstallLog);
  EXPECT_EQ(ReadText(uninstallLog).find("Kept folder"), std::string::npos) << ReadText(uninstallLog);
}

// The installed folder spelt in 8.3 names is that folder: a log there is refused as one inside the
// product, and an upgrade through it finds the earlier version. The log names the recorded
// language by its code, without its texts.
TEST_F(Upgrade, ShortSpellingOfTheFolderIsTheSameFolder) {
  const std::string v1 = MakeSetup(kV1), v2 = MakeSetup(kV2);
  ASSERT_EQ(Run(v1, "/S /D=" + Folder()), 0u);
  char shortName[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameA(Folder().c_str(), shortName, MAX_PATH), 0u);
  const std::string spelt = shortName;
  ASSERT_NE(spelt, Folder()) << "the folder has no 8.3 spelling";

  EXPECT_EQ(Run(v2, "/S /LOG=" + spelt + "\\setup.log /D=" + spelt), 4u);
  EXPECT_FALSE(fs::exists(Folder() + "\\setup.log"));
  EXPECT_EQ(Recorded("DisplayVersion"), "1.9");

  const std::string log = (kWork / "short.log").string();
  ASSERT_EQ(Run(v2, "/S /LANG=de /LOG=" + log + " /D=" + spelt), 0u) << ReadText(log);
  EXPECT_NE(ReadText(log).find("Upgrading version 1.9"), std::string::npos) << ReadText(log);
  EXPECT_FALSE(fs::exists(Folder() + "\\old.txt"));
  EXPECT_EQ(Recorded("DisplayVersion"), "1.10");
  EXPECT_NE(ReadText(log).find("\\Language = \"de\"\r\n"), std::string::npos) << ReadText(log);
}

}  // namespace
}  // namespace kestrin::e2e
