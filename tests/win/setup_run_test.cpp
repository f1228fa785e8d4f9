// The setup run's own decisions, which a face could hide behind its dialogs: another run of the
// product holds its lock while an uninstall starts. The wizard's answer No ends the run as
// cancelled; a silent run asks no one and ends with "already running". Either way the record
// stays. Under Wine, with its real registry and named mutexes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/product_lock.h"
#include "helpers/registry_helpers.h"
#include "helpers/setup_switches.h"
#include "platform/registry_ini.h"
#include "run/setup_run.h"

namespace kestrin {
namespace {

constexpr char kMainExe[] = "setup-run-test.exe";
constexpr char kProduct[] = "Setup Run Test";

// Answers No to every question, and counts the lock's.
class SayNo : public RunQuestions {
 public:
  bool InstallAnyway(const std::string&) override { return false; }
  bool RetryLock(const std::string&) override {
    ++lockAsked;
    return false;
  }
  int lockAsked = 0;
};

// Another run of the product: a thread that holds its lock until told to let go.
struct OtherRun {
  HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  OtherRun() {
    thread = CreateThread(nullptr, 0, &Hold, this, 0, nullptr);
    WaitForSingleObject(holding, INFINITE);
  }
  ~OtherRun() {
    SetEvent(letGo);
    WaitForSingleObject(thread, INFINITE);
    for (HANDLE handle : {thread, holding, letGo}) CloseHandle(handle);
  }
  static DWORD WINAPI Hold(void* self) {
    auto* run = static_cast<OtherRun*>(self);
    EXPECT_TRUE(TakeProductLock(kProduct).ok());
    SetEvent(run->holding);
    WaitForSingleObject(run->letGo, INFINITE);
    return 0;
  }
};

SetupSwitches Uninstall(bool silent) {
  std::vector<std::string> arguments = {"-ui", kMainExe, std::string("/PRODUCT=") + kProduct, "/CURRENTUSER"};
  if (silent) arguments.push_back("/S");
  return ParseSetupSwitches(arguments, "kestrun.exe");
}

TEST(SetupRun, AnotherRunHoldingTheLockEndsTheUninstallBeforeItRemovesAnything) {
  const std::string key = kAppPathsKey + std::string(kMainExe);
  TRegIniFile registry("");
  registry.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.WriteString(key, "Displayname", kProduct).ok());
  ASSERT_TRUE(registry.WriteString(key, "Path", "C:\\setup-run-test").ok());
  const OtherRun other;
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "wizard");
    const SetupSwitches switches = Uninstall(silent);
    ASSERT_TRUE(switches.error.empty()) << switches.error;
    SetupRun run(switches);
    ASSERT_TRUE(run.ReadRecord().GoOn());
    SayNo answers;
    const Outcome locked = run.TakeLock(answers);
    if (silent) {
      EXPECT_EQ(answers.lockAsked, 0);
      EXPECT_EQ(locked.code, kExitAlreadyRunning);
      EXPECT_NE(locked.text.find(kProduct), std::string::npos) << locked.text;
    } else {
      EXPECT_EQ(answers.lockAsked, 1);
      EXPECT_EQ(locked.code, kExitCancelled);
      EXPECT_EQ(locked.text, "");
    }
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, "Displayname", "").value, kProduct);
  }
  DeleteRegistryTree(HKEY_CURRENT_USER, key);
}

}  // namespace
}  // namespace kestrin
