// Killed runs and restarts, with the real setup.exe under Wine.
//
// Killed runs: setup and the uninstaller are stopped at chosen points of their journal, ending the
// process on the spot as a kill would (KESTRIN_TEST_STOP_AT, engine/install_journal.h), during a
// fresh installation and an upgrade of a few hundred files and during an uninstall; the next run
// must find the folder holding exactly the old version (or nothing) or, past the commit point,
// exactly the new one, no temporary file, and an uninstall that works.
//
// Restarts: a run that ends with exit code 3010 leaves moves in PendingFileRenameOperations; a
// later successful run takes back those of the files it writes or removes, so Windows' restart
// (here `wineboot -r`, which carries the moves out) never undoes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"

namespace kestrin::e2e {
namespace {

// The registry view of the records these tests read and write: the products here are x86 ones.
constexpr REGSAM RegistryView = KEY_WOW64_32KEY;

namespace fs = std::filesystem;

const fs::path kWork = "C:\\kestrin-journal";
const std::string kName = "Journal Example";
const std::string kMainExe = "journal-app.exe";
const std::string kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const std::string kUninstall = "software\\microsoft\\windows\\currentversion\\uninstall\\";
const std::string kJournalKey = "Software\\Kestrin\\Journals\\" + kName;
const std::string kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr DWORD kStopped = 99;  // the exit code of a run stopped at its stop point
constexpr int kRunMs = 120000;

std::string WithBackslash(std::string path) { return path.empty() || path.back() == '\\' ? path : path + '\\'; }
std::string Folder() { return (kWork / "Installed Here").string(); }
std::string Text(const fs::path& path) {
  const std::vector<uint8_t> bytes = test::ReadAll(path);
  return {bytes.begin(), bytes.end()};
}

// The machine's list of moves for the next restart, names joined by '|'; "" when there is none.
std::string PendingRenames() {
  HKEY key = nullptr;
  std::string text;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return text;
  DWORD size = 0;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    text.resize(size);
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
    for (char& c : text)
      if (c == '\0') c = '|';
  }
  RegCloseKey(key);
  return text;
}

void ClearPendingRenames() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, "PendingFileRenameOperations");
  RegCloseKey(key);
}

// Windows restarts: Wine's wineboot carries out the pending moves.
void Restart() {
  Process boot(WithBackslash(GetWindowsDir()) + "system32\\wineboot.exe", "-r");
  ASSERT_TRUE(boot.WaitExit(kRunMs));
  EXPECT_EQ(PendingRenames(), "") << "the restart left moves pending";
}

bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | RegistryView, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A version of the product: its files below the installed folder and their contents.
struct Version {
  std::string version;
  std::map<std::string, std::string> files;
};

// count files in four subfolders, each "<version> <number>"; the first count - dropped carried
// over from the earlier version's numbers, then new numbers from first.
Version Many(const std::string& version, int count, int first = 0) {
  Version v{version, {}};
  for (int k = first; k < first + count; ++k)
    v.files["part" + std::to_string(k % 4) + "\\file" + std::to_string(k) + ".txt"] = version + " " + std::to_string(k);
  return v;
}

// Holds a file open without sharing, as a running program may: it can be neither moved nor deleted.
class Held {
 public:
  explicit Held(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Held() { Release(); }
  bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (Holds()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = FromUnix("KESTRIN_SETUP_EXE");
    product_ = FromUnix("KESTRIN_E2E_PRODUCT");
    ASSERT_TRUE(fs::exists(stub_)) << stub_;
    ASSERT_TRUE(WaitFor([] {
      Clean();
      return !fs::exists(kWork);
    })) << "the folder of the test before stays";
    fs::create_directories(kWork);
  }
  void TearDown() override {
    SetEnvironmentVariableA("KESTRIN_TEST_STOP_AT", nullptr);
    Clean();
  }

  static void Clean() {
    std::error_code ignored;
    fs::remove_all(kWork, ignored);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstall + kName);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kJournalKey);
    fs::remove_all(WithBackslash(GetCommonStartMenu().value) + "Programs\\" + kName, ignored);
    DeleteFileA((WithBackslash(GetDesktopFolder().value) + kName + ".lnk").c_str());
    ClearPendingRenames();
  }

  std::string MakeSetup(const Version& v) {
    const fs::path source = kWork / ("source-" + v.version);
    std::vector<PackageSource> sources = {{kMainExe, "", product_}};
    int k = 0;
    for (const auto& [path, content] : v.files) {
      const fs::path file = source / std::to_string(k++);
      test::WriteAll(file, std::vector<uint8_t>(content.begin(), content.end()));
      const std::size_t cut = path.rfind('\\');
      sources.push_back({cut == std::string::npos ? path : path.substr(cut + 1),
                         cut == std::string::npos ? "" : "\\" + path.substr(0, cut), file});
    }
    PackageSettings settings;
    settings.ProgramName = kName;
    settings.Version = v.version;
    settings.MainExe = kMainExe;
    settings.DefaultSubdir = "\\Journal Example";
    settings.StartMenuFolder = "\\Journal Example";
    PackageOptions options;
    options.Threads = 1;
    const fs::path output = kWork / ("setup-" + v.version + ".exe");
    WritePackage(output, test::ReadAll(stub_), settings, sources, options);
    return output.string();
  }

  // Runs a program to its end, stopped at stopAt when given; its exit code.
  static DWORD Run(const std::string& exe, const std::string& arguments, const std::string& stopAt = "") {
    SetEnvironmentVariableA("KESTRIN_TEST_STOP_AT", stopAt.empty() ? nullptr : stopAt.c_str());
    Process process(exe, arguments);
    EXPECT_TRUE(process.WaitExit(kRunMs)) << exe << " " << arguments;
    SetEnvironmentVariableA("KESTRIN_TEST_STOP_AT", nullptr);
    return process.ExitCode();
  }
  // The recorded uninstall command; the one read before when a stopped uninstall took it away.
  static DWORD Uninstall(const std::string& switches, const std::string& stopAt = "") {
    static std::string command;
    const std::string recorded = ReadLocalMachineString(kUninstall + kName, "UninstallString", "").value;
    if (!recorded.empty()) command = recorded;
    SetEnvironmentVariableA("KESTRIN_TEST_STOP_AT", stopAt.empty() ? nullptr : stopAt.c_str());
    Process process(CommandLine{command + " " + switches});
    EXPECT_TRUE(process.WaitExit(kRunMs)) << command;
    SetEnvironmentVariableA("KESTRIN_TEST_STOP_AT", nullptr);
    return process.ExitCode();
  }

  // The folder holds exactly the version's files with their contents, the main program and the
  // list, and nothing else: no file of another version, no temporary file, no journal. With no
  // version the folder is gone.
  static void ExpectExactly(const Version* v, const std::string& when) {
    if (v == nullptr) {
      EXPECT_FALSE(fs::exists(Folder())) << when;
      return;
    }
    std::map<std::string, std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Folder(), error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_regular_file())
        found[fs::relative(it->path(), Folder()).string()] = Text(it->path());
    ASSERT_FALSE(error) << when;
    int wrong = 0;
    for (const auto& [path, content] : v->files) {
      const auto at = found.find(path);
      if ((at == found.end() || at->second != content) && wrong++ < 5)
        ADD_FAILURE() << when << ": " << path << (at == found.end() ? " is missing" : " holds " + at->second);
      if (at != found.end()) found.erase(at);
    }
    EXPECT_EQ(found.erase(kMainExe), 1u) << when;
    EXPECT_EQ(found.erase(FileListNameFor(kName)), 1u) << when;
    for (const auto& [path, content] : found) ADD_FAILURE() << when << ": " << path << " is left over";
  }

  static void ExpectUninstalled(const std::string& when) {
    EXPECT_FALSE(fs::exists(Folder())) << when;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe)) << when;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + kName)) << when;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kJournalKey)) << when;
  }

  std::string stub_, product_;
};

// An upgrade of 300 files (280 carried over, 20 dropped, 20 new) stopped at points from the
// product's key alone to past its commit point; the next setup run rolls it back to exactly
// version 1 or finishes it to exactly version 2, and says which in its log. Setup then upgrades,
// and an uninstall stopped after it removed the files and the list is run again to its end.
TEST_F(Journal, KilledUpgradeIsRolledBackOrFinishedByTheNextRun) {
  const Version v1 = Many("1", 300);
  Version v2 = Many("2", 280);
  for (const auto& file : Many("2", 20, 300).files) v2.files.insert(file);
  const std::string setup1 = MakeSetup(v1), setup2 = MakeSetup(v2);
  // Notes: the key 1, the folder's I 2, then per file T, A, N; V a registry value of the record
  // (every file placed), C the commit point.
  for (const std::string stopAt : {"K", "3", "301", "601", "V", "C"}) {
    const std::string when = "stopped at " + stopAt;
    ASSERT_EQ(Run(setup1, "/S /D=" + Folder()), 0u) << when;
    ASSERT_EQ(Run(setup2, "/S", stopAt), kStopped) << when;
    // The next run: it recovers, then is stopped as soon as it has written its own key.
    const std::string log = (kWork / ("after-" + stopAt + ".log")).string();
    ASSERT_EQ(Run(setup2, "/S /LOG=" + log, "K"), kStopped) << when;
    const bool committed = stopAt == std::string("C");
    ExpectExactly(committed ? &v2 : &v1, when);
    EXPECT_NE(Text(log).find(committed ? "was stopped after it succeeded: finishing it"
                                       : "was stopped before it ended: rolling it back"),
              std::string::npos)
        << when << "\n" << Text(log);
    EXPECT_EQ(ReadLocalMachineString(kUninstall + kName, "DisplayVersion", "").value, committed ? "2" : "1") << when;

    ASSERT_EQ(Run(setup2, "/S"), 0u) << when;
    ExpectExactly(&v2, when + ", then upgraded");
    ASSERT_EQ(Uninstall("/S", "L"), kStopped) << when;
    ASSERT_EQ(Uninstall("/S"), 0u) << when;
    ExpectUninstalled(when + ", then uninstalled");
  }
}

// A fresh installation stopped before its commit point leaves nothing once the next run has
// looked; one stopped after it is finished. Either way the next installation and its uninstall
// work.
TEST_F(Journal, KilledFreshInstallationLeavesNothingOrIsFinished) {
  const Version v1 = Many("1", 120);
  const std::string setup = MakeSetup(v1);
  for (const std::string stopAt : {"K", "D", "2", "200", "V", "C"}) {
    const std::string when = "stopped at " + stopAt;
    ASSERT_EQ(Run(setup, "/S /D=" + Folder(), stopAt), kStopped) << when;
    ASSERT_EQ(Run(setup, "/S /D=" + Folder(), "K"), kStopped) << when;
    const bool committed = stopAt == std::string("C");
    ExpectExactly(committed ? &v1 : nullptr, when);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe), committed) << when;
    ASSERT_EQ(Run(setup, "/S /D=" + Folder()), 0u) << when;
    ExpectExactly(&v1, when + ", then installed");
    ASSERT_EQ(Uninstall("/S"), 0u) << when;
    ExpectUninstalled(when + ", then uninstalled");
  }
}

// An uninstall stopped at each of its steps (the list noted, the files and the list removed,
// everything but the record removed) is run again to its end: nothing is left.
TEST_F(Journal, KilledUninstallCanBeRunAgain) {
  const Version v1 = Many("1", 40);
  const std::string setup = MakeSetup(v1);
  for (const std::string stopAt : {"R", "L", "E"}) {
    const std::string when = "stopped at " + stopAt;
    ASSERT_EQ(Run(setup, "/S /D=" + Folder()), 0u) << when;
    ASSERT_EQ(Uninstall("/S", stopAt), kStopped) << when;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAppPaths + kMainExe)) << when << ": the record went too early";
    ASSERT_EQ(Uninstall("/S"), 0u) << when;
    ExpectUninstalled(when);
  }
  // Setup over an uninstall stopped after the list had gone installs the product whole again.
  ASSERT_EQ(Run(setup, "/S /D=" + Folder()), 0u);
  ASSERT_EQ(Uninstall("/S", "L"), kStopped);
  ASSERT_EQ(Run(setup, "/S /D=" + Folder()), 0u);
  ExpectExactly(&v1, "installed over a stopped uninstall");
  ASSERT_EQ(Uninstall("/S"), 0u);
  ExpectUninstalled("uninstalled after that");
}

// Moves pending for the restart from a run that ended with 3010, then a later run that
// succeeds, then the restart: what the later run left is what stays.
struct StaleRestart {
  const char* name;
  struct Step {
    const char* run;  // a version's setup, or "uninstall"
    bool held;        // data.bin is held during the step
    DWORD exitCode;
  };
  std::vector<Step> steps;
  const char* after;  // the version the folder holds after the restart, or nullptr for none
};

const std::map<std::string, Version> kSmall = {
    {"1", {"1", {{"data.bin", "data one"}, {"readme.txt", "one"}}}},
    {"2", {"2", {{"data.bin", "data two"}, {"readme.txt", "two"}}}},
    {"3", {"3", {{"data.bin", "data three"}, {"readme.txt", "three"}}}},
};

const StaleRestart kStaleRestarts[] = {
    {"UninstallHeldThenReinstall", {{"1", false, 0}, {"uninstall", true, 3010}, {"1", false, 0}}, "1"},
    {"UpgradeHeldThenUpgradeAgain", {{"1", false, 0}, {"2", true, 3010}, {"3", false, 0}}, "3"},
    {"UpgradeHeldThenUninstall", {{"1", false, 0}, {"2", true, 3010}, {"uninstall", false, 0}}, nullptr},
};

TEST_F(Journal, ARestartNeverUndoesALaterSuccessfulRun) {
  std::map<std::string, std::string> setups;
  for (const auto& [name, version] : kSmall) setups[name] = MakeSetup(version);
  for (const StaleRestart& c : kStaleRestarts) {
    SCOPED_TRACE(c.name);
    for (const StaleRestart::Step& step : c.steps) {
      std::unique_ptr<Held> held;
      if (step.held) held = std::make_unique<Held>(Folder() + "\\data.bin");
      ASSERT_TRUE(!step.held || held->Holds());
      const std::string switches = step.held ? "/S /CLOSEAPPLICATIONS" : "/S";
      const bool uninstall = std::string(step.run) == "uninstall";
      EXPECT_EQ(uninstall ? Uninstall(switches) : Run(setups[step.run], switches + " /D=" + Folder()), step.exitCode)
          << step.run;
    }
    Restart();
    ExpectExactly(c.after == nullptr ? nullptr : &kSmall.at(c.after), std::string(c.name) + ", after the restart");
    Clean();
    fs::create_directories(kWork);
    for (const auto& [name, version] : kSmall) setups[name] = MakeSetup(version);
  }
}

}  // namespace
}  // namespace kestrin::e2e
