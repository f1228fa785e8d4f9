// Where a product goes by its architecture, end to end: the real setup.exe under Wine, on packages
// whose extension record says architecture = x64 or nothing (x86), installed silently, checked in
// the registry's two views and on disk, and removed again with the recorded uninstall command.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package/extension_record.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"

namespace kestrin::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kWork = "C:\\kestrin-e2e";
const std::string kName = "Scope Example";
const std::string kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe";
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kName;
constexpr int kRunMs = 60000;

// A value below HKEY_LOCAL_MACHINE in view (KEY_WOW64_32KEY or KEY_WOW64_64KEY); "" when there is none.
std::string Value(REGSAM view, const std::string& key, const char* name) {
  char data[1024] = {};
  DWORD size = sizeof data - 1;
  HKEY opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return "";
  const bool read = RegQueryValueExA(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return read ? data : "";
}

// Whether key below HKEY_LOCAL_MACHINE in view holds a value name (which may be empty).
bool HasValue(REGSAM view, const std::string& key, const char* name) {
  HKEY opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return false;
  const bool has = RegQueryValueExA(opened, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return has;
}

bool KeyExists(REGSAM view, const std::string& key) {
  HKEY opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// Whether Windows is 64-bit: only then is there a folder for 32-bit system files.
bool Is64BitWindows() {
  wchar_t wow[MAX_PATH];
  return GetSystemWow64DirectoryW(wow, MAX_PATH) != 0;
}

class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = FromUnix("KESTRIN_SETUP_EXE");
    product_ = FromUnix("KESTRIN_E2E_PRODUCT");
    ASSERT_TRUE(fs::exists(stub_)) << stub_;
    Clean();
    fs::create_directories(kWork);
  }
  void TearDown() override { Clean(); }

  static std::string MachineFolder(REGSAM view) {
    return Value(view, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir") + "\\Scope";
  }

  // Whatever a run of these tests may leave, in both views.
  static void Clean() {
    std::error_code ignored;
    for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)}) {
      fs::remove_all(MachineFolder(view), ignored);
      for (const std::string& key : {kAppPaths, kUninstall}) {
        HKEY parent;
        const std::string parentPath = key.substr(0, key.rfind('\\'));
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parentPath.c_str(), 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS)
          continue;
        RegDeleteTreeA(parent, key.substr(key.rfind('\\') + 1).c_str());
        RegCloseKey(parent);
      }
    }
    const std::string menu = Value(0, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                   "Common Start Menu");
    if (!menu.empty()) fs::remove_all(menu + "\\Programs\\Scope", ignored);
    fs::remove_all(kWork, ignored);
  }

  std::string MakeSetup(const std::string& architecture) {
    std::vector<PackageSource> sources = {{"app.exe", "", product_}};
    test::WriteAll(kWork / "readme.txt", std::vector<uint8_t>{'R', '\r', '\n'});
    sources.push_back({"readme.txt", "\\docs", kWork / "readme.txt"});
    PackageSettings settings;
    settings.ProgramName = kName;
    settings.Version = "1.0";
    settings.MainExe = "app.exe";
    settings.DefaultSubdir = "\\Scope";
    settings.StartMenuFolder = "\\Scope";
    settings.Extension = {{kArchitectureKey, architecture}};
    PackageOptions options;
    options.Threads = 1;
    const fs::path output = kWork / ("setup-" + architecture + ".exe");
    WritePackage(output, test::ReadAll(stub_), settings, sources, options);
    return output.string();
  }

  static DWORD Run(const std::string& command) {
    Process process{CommandLine{command}};
    EXPECT_TRUE(process.Started()) << command;
    EXPECT_TRUE(process.WaitExit(kRunMs)) << command << ": still running";
    return process.ExitCode();
  }

  std::string stub_, product_;
};

// The record lies in view, with folder, and not in the other view ("": nowhere).
void ExpectRecordOnlyIn(REGSAM view, const std::string& folder) {
  for (REGSAM v : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)}) {
    const bool here = v == view;
    SCOPED_TRACE(testing::Message() << "view " << v);
    // Wine keeps one App Paths key for both views, as Windows does for some keys.
    if (here) EXPECT_EQ(Value(v, kAppPaths, "Path"), folder);
    EXPECT_EQ(Value(v, kUninstall, "InstallLocation"), here ? folder : "");
  }
}

// An x64 product from the 32-bit setup: the 64-bit Program Files and registry view, and its
// uninstall command (with /X64) finds it there. An x86 product, also from a 64-bit setup.exe, goes
// to the 32-bit places, and its command has no /X64. On 32-bit Windows an x64 product is refused
// before anything is written; the prefix of the 32-bit build is one, so there that is what is tested.
TEST_F(Scope, EachArchitectureGoesToItsOwnPlaces) {
  if (!Is64BitWindows()) {
    EXPECT_EQ(Run("\"" + MakeSetup("x64") + "\" /S"), 3u);
    EXPECT_FALSE(KeyExists(0, kAppPaths));
    EXPECT_FALSE(KeyExists(0, kUninstall));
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
    ASSERT_EQ(Run("\"" + MakeSetup(c.architecture) + "\" /S"), 0u);
    EXPECT_TRUE(fs::exists(folder + "\\app.exe"));
    EXPECT_TRUE(fs::exists(folder + "\\docs\\readme.txt"));
    EXPECT_FALSE(fs::exists(MachineFolder(other)));
    ExpectRecordOnlyIn(c.view, folder);
    // English, the package's only language, is recorded as "" in the same key as the record.
    EXPECT_TRUE(HasValue(c.view, kAppPaths, "Language")) << "the language is recorded with the record";
    const std::string quiet = Value(c.view, kUninstall, "QuietUninstallString");
    EXPECT_EQ(quiet.find(" /X64") != std::string::npos, c.view == KEY_WOW64_64KEY) << quiet;

    ASSERT_EQ(Run(quiet), 0u);
    EXPECT_FALSE(fs::exists(folder));
    ExpectRecordOnlyIn(c.view, "");
    EXPECT_FALSE(KeyExists(c.view, kUninstall));
    EXPECT_FALSE(KeyExists(c.view, kAppPaths));
    Clean();
    fs::create_directories(kWork);
  }
}

}  // namespace
}  // namespace kestrin::e2e
