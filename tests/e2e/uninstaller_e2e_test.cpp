// The uninstaller kestrun.exe with the real setup.exe under Wine: the copy in the Windows folder
// that products installed for all users share is never lost nor replaced by an older one, a
// per-user installation's own copy removes itself and nothing more, and folders that hold far more
// than one program are refused as destinations.
//
// Setup programs of earlier versions come from tests/e2e/old-stubs (the win64 setup target built at
// earlier commits of main, stripped): the same sample product is packed with them and with this
// build's, installed in both orders and uninstalled with the command each recorded.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "helpers/uninstaller_version.h"
#include "package/extension_record.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"
#include "tools/pe_resources.h"

namespace kestrin::e2e {
namespace {

const fs::path kWork = "C:\\kestrin-uninstaller";

// Runs program with a command line whose first word is not the program's name, as the
// uninstaller starts its removal copy ("-rm <path>").
DWORD RunAs(const std::string& program, const std::string& line) {
  std::wstring text(line.begin(), line.end());
  STARTUPINFOW start = {sizeof start};
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(fs::path(program).wstring().c_str(), text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &start, &started)) {
    ADD_FAILURE() << program << " did not start";
    return ~0u;
  }
  EXPECT_EQ(WaitForSingleObject(started.hProcess, kWaitMs), WAIT_OBJECT_0) << line;
  DWORD code = ~0u;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  CloseHandle(started.hThread);
  return code;
}

// One sample product: its name, its main program's name and its folder below Program Files.
struct Product {
  std::string name, mainExe, subdir;
  std::string scope;  // the extension record's: "" for all users, "user"
};

const Product kFirst{"Kestrun One", "one.exe", "Kestrun One", ""};
const Product kSecond{"Kestrun Two", "two.exe", "Kestrun Two", ""};
const Product kUserProduct{"Kestrun User", "u.exe", "Kestrun User", "user"};

class Uninstaller : public E2eFixture {
 protected:
  Uninstaller() : E2eFixture(kWork, kWaitMs) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2eFixture::SetUp());
    stubBytes_ = test::ReadAll(stub_);
    ASSERT_FALSE(stubBytes_.empty());
    // The shared uninstaller this test starts from: none, so each case sees what its setups left.
    std::error_code ignored;
    fs::remove(SharedUninstaller(), ignored);
  }

  static HKEY RecordRoot(const Product& product) {
    return product.scope == "user" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  }
  static std::string QuietCommand(const Product& product) {
    return RegistryText(RecordRoot(product), kUninstall + product.name, "QuietUninstallString");
  }
  // The installed folder as the record's App Paths key gives it; "" when there is no record.
  static std::string Folder(const Product& product) {
    return RegistryText(RecordRoot(product), kAppPaths + product.mainExe, "Path");
  }

  void Clean() override {
    std::error_code ignored;
    for (const Product* product : {&kFirst, &kSecond, &kUserProduct}) {
      // Only a folder of the product's own name: a setup that took the Windows folder, a drive's
      // root or Documents for its destination (what these tests check it does not) leaves them.
      const fs::path folder = Folder(*product);
      if (folder.filename() == product->subdir) fs::remove_all(folder, ignored);
      for (const std::string& file : {product->mainExe, FileListNameFor(product->name)})
        if (!folder.empty() && folder.filename() != product->subdir) fs::remove(folder / file, ignored);
      for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        DeleteRegistryTree(root, kUninstall + product->name);
        DeleteRegistryTree(root, kAppPaths + product->mainExe);
      }
      for (int group : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS})
        fs::remove_all(ShellFolder(group) + "\\" + product->subdir, ignored);
    }
    fs::remove_all(kWork, ignored);
  }

  // The product packed with stub, a setup program's bytes.
  std::string MakeSetup(const Product& product, const std::vector<uint8_t>& stub, const std::string& label) {
    PackageSettings settings;
    settings.ProgramName = product.name;
    settings.Version = "1.0";
    settings.MainExe = product.mainExe;
    settings.DefaultSubdir = "\\" + product.subdir;
    settings.StartMenuFolder = "\\" + product.subdir;
    if (!product.scope.empty()) settings.Extension = {{kScopeKey, product.scope}};
    return Pack(kWork / (product.mainExe + "-" + label + "-setup.exe"), stub, settings,
                {{product.mainExe, "", product_}});
  }

  // This build's setup program claiming a later version of the uninstaller: what a setup made by
  // a later Kestrin brings (its resource rewritten as kestrin-pack rewrites the product's face).
  std::vector<uint8_t> LaterStub() const {
    std::vector<Resource> resources = ReadResources(stubBytes_);
    const auto marker = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
      return r.Type == ResourceId::Numbered(kRawDataResource) && r.Name == ResourceId::Named("KESTRINVERSION");
    });
    EXPECT_NE(marker, resources.end()) << "setup.exe carries no KESTRINVERSION resource";
    if (marker == resources.end()) return stubBytes_;
    const uint32_t later = kUninstallerVersion + 1;
    marker->Data.assign(reinterpret_cast<const uint8_t*>(&later), reinterpret_cast<const uint8_t*>(&later) + 4);
    return ReplaceResources(stubBytes_, resources);
  }

  std::vector<uint8_t> stubBytes_;  // this build's setup program
};

// A per-user product uninstalled through the shared copy in the Windows folder (with the recorded
// arguments): the shared copy stays, the installation's own copy goes with its folder, and the
// product installed for all users still uninstalls with its own command.
TEST_F(Uninstaller, APerUserUninstallKeepsTheSharedCopy) {
  ASSERT_EQ(RunCommand("\"" + MakeSetup(kFirst, stubBytes_, "new") + "\" /S"), 0u);
  ASSERT_EQ(RunCommand("\"" + MakeSetup(kUserProduct, stubBytes_, "new") + "\" /S"), 0u);
  ASSERT_TRUE(fs::exists(SharedUninstaller()));
  const std::string userCommand = QuietCommand(kUserProduct);
  const std::string userFolder = Folder(kUserProduct);
  ASSERT_NE(userCommand.find(" -ui "), std::string::npos) << userCommand;
  ASSERT_TRUE(fs::exists(userFolder + "\\kestrun.exe"));

  // The recorded arguments, run by the copy in the Windows folder.
  const std::string arguments = userCommand.substr(userCommand.find(" -ui "));
  EXPECT_EQ(RunCommand("\"" + SharedUninstaller() + "\"" + arguments), 0u);
  EXPECT_TRUE(Folder(kUserProduct).empty()) << "the per-user product was not uninstalled";
  // A removal copy, had one been started, deletes its file within a moment.
  Sleep(3000);
  EXPECT_TRUE(fs::exists(SharedUninstaller())) << "the shared uninstaller was removed";
  EXPECT_FALSE(fs::exists(userFolder)) << "the per-user installation's own copy is left";

  const std::string folder = Folder(kFirst);
  EXPECT_EQ(RunCommand(QuietCommand(kFirst)), 0u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(SharedUninstaller()));
}

// The removal copy ("-rm <path>") deletes a per-user installation's own kestrun.exe and its folder
// when empty, but never the shared copy in the Windows folder nor a protected folder: a per-user
// product installed straight into the user's Documents leaves Documents behind.
TEST_F(Uninstaller, TheRemovalCopyKeepsTheWindowsCopyAndProtectedFolders) {
  ASSERT_EQ(RunCommand("\"" + MakeSetup(kFirst, stubBytes_, "new") + "\" /S"), 0u);
  ASSERT_TRUE(fs::exists(SharedUninstaller()));
  const fs::path copy = kWork / "removal-copy.exe";
  fs::copy_file(SharedUninstaller(), copy);
  EXPECT_EQ(RunAs(copy.string(), "-rm \"" + SharedUninstaller() + "\""), 4u);
  EXPECT_TRUE(fs::exists(SharedUninstaller())) << "-rm deleted the shared uninstaller";

  // Its own work: a kestrun.exe in an ordinary folder, and the folder, go.
  fs::create_directories(kWork / "own");
  fs::copy_file(copy, kWork / "own" / "kestrun.exe");
  EXPECT_EQ(RunAs(copy.string(), "-rm \"" + (kWork / "own" / "kestrun.exe").string() + "\""), 0u);
  EXPECT_FALSE(fs::exists(kWork / "own"));

  const std::string documents = ShellFolder(CSIDL_PERSONAL);
  ASSERT_FALSE(documents.empty());
  fs::create_directories(documents);
  ASSERT_TRUE(fs::is_empty(documents)) << documents << " holds files: the case needs it empty";
  ASSERT_EQ(RunCommand("\"" + MakeSetup(kUserProduct, stubBytes_, "new") + "\" /S /D=" + documents), 0u);
  ASSERT_TRUE(fs::exists(documents + "\\kestrun.exe"));
  EXPECT_EQ(RunCommand(QuietCommand(kUserProduct)), 0u);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(documents + "\\kestrun.exe"); })) << "the own copy is left";
  Sleep(1000);
  EXPECT_TRUE(fs::is_directory(documents)) << "the user's Documents folder was removed";
  fs::create_directories(documents);
}

// The Windows folder and a drive's root hold far more than one program: refused as destinations of
// a silent run (exit code 4, as any bad /D=), with nothing written.
TEST_F(Uninstaller, TheWindowsFolderAndADriveRootAreRefused) {
  const std::string setup = MakeSetup(kFirst, stubBytes_, "new");
  for (const std::string& folder : {GetWindowsDir(), std::string("C:\\"), std::string("c:/")}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(RunCommand("\"" + setup + "\" /S /D=" + folder), 4u);
    EXPECT_TRUE(Folder(kFirst).empty()) << "a record was written";
    EXPECT_FALSE(fs::exists(folder + "\\" + kFirst.mainExe));
  }
}

// An uninstall command with an argument that no version writes: refused (exit code 4), the
// product left installed.
TEST_F(Uninstaller, AnUnknownUninstallArgumentIsRefused) {
  ASSERT_EQ(RunCommand("\"" + MakeSetup(kFirst, stubBytes_, "new") + "\" /S"), 0u);
  const std::string command = QuietCommand(kFirst);
  EXPECT_EQ(RunCommand(command + " now"), 4u);
  EXPECT_EQ(RunCommand(command + " /NOW"), 4u);
  EXPECT_TRUE(fs::exists(Folder(kFirst) + "\\" + kFirst.mainExe));
  EXPECT_EQ(RunCommand(command), 0u);
}

// Setup programs of several versions, run in both orders: the shared kestrun.exe is the one of the
// later version wherever a setup of this version decides (a setup from before the version number
// replaces it unconditionally, as it always did, and that is all it can do), and each product
// uninstalls with the command it recorded.
TEST_F(Uninstaller, SetupsOfEveryVersionInBothOrders) {
  const std::string oldStubs = FromUnix("KESTRIN_OLD_STUBS");
  struct Stub {
    std::string label;
    std::vector<uint8_t> bytes;
    uint32_t version;
  };
  std::vector<Stub> stubs = {{"this", stubBytes_, kUninstallerVersion},
                             {"later", LaterStub(), kUninstallerVersion + 1}};
  for (const char* commit : {"81a93a8", "5803d82"}) {
    const fs::path path = fs::path(oldStubs) / ("setup-" + std::string(commit) + "-win64.exe");
    ASSERT_TRUE(fs::exists(path)) << path;
    stubs.push_back({commit, test::ReadAll(path), 0});
  }
  const struct {
    std::size_t first, second;
  } orders[] = {{2, 0}, {0, 2}, {3, 0}, {0, 3}, {0, 1}, {1, 0}};
  for (const auto& order : orders) {
    const Stub& first = stubs[order.first];
    const Stub& second = stubs[order.second];
    SCOPED_TRACE(first.label + " then " + second.label);
    std::error_code ignored;
    fs::remove(SharedUninstaller(), ignored);
    ASSERT_EQ(RunCommand("\"" + MakeSetup(kFirst, first.bytes, first.label) + "\" /S"), 0u);
    EXPECT_EQ(UninstallerVersion(SharedUninstaller()), first.version);
    ASSERT_EQ(RunCommand("\"" + MakeSetup(kSecond, second.bytes, second.label) + "\" /S"), 0u);
    // This version's setup keeps a later uninstaller and replaces an older one; one from before the
    // number replaces whatever is there.
    const uint32_t expected = second.version == 0 ? 0 : std::max(first.version, second.version);
    EXPECT_EQ(UninstallerVersion(SharedUninstaller()), expected);
    for (const Product* product : {&kFirst, &kSecond}) {
      SCOPED_TRACE(product->name);
      const std::string folder = Folder(*product);
      ASSERT_FALSE(folder.empty());
      EXPECT_EQ(RunCommand(QuietCommand(*product)), 0u);
      EXPECT_FALSE(fs::exists(folder));
      EXPECT_TRUE(Folder(*product).empty()) << "the record is left";
    }
    EXPECT_EQ(UninstallerVersion(SharedUninstaller()), expected) << "an uninstall changed the shared copy";
  }
}

}  // namespace
}  // namespace kestrin::e2e
