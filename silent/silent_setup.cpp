#include "silent/silent_setup.h"

#include "helpers/install_log.h"
#include "package/package_check.h"
#include "package/ui_texts.h"
#include "run/setup_run.h"

namespace kestrin {

namespace {

// No one watches: every question takes its answer from the command line. The engine's two calls
// have nothing to show; without the window that runs synchronised calls on a UI thread, the engine
// makes them on its own thread. Programs that hold files are closed with /CLOSEAPPLICATIONS;
// without it the run ends (exit code 9).
class SilentAnswers : public InstallHost, public RunQuestions {
 public:
  explicit SilentAnswers(bool close) : close_(close) {}
  void SetProgress(int32_t) override {}
  void InstallDone() override {}
  InUseAnswer AskInUse(const std::string&) override { return close_ ? InUseAnswer::Close : InUseAnswer::Cancel; }
  bool InstallAnyway(const std::string&) override { return false; }  // /ALLOWDOWNGRADE says it
  bool RetryLock(const std::string&) override { return false; }

 private:
  bool close_;
};

// The run's outcome as the exit code; its text goes to the log.
int End(const Outcome& outcome) {
  if (!outcome.text.empty())
    LogLine({"Error: ", outcome.text, outcome.path.empty() ? "" : " (", outcome.path, outcome.path.empty() ? "" : ")"});
  return outcome.code;
}

// The whole-package check without a window.
PackageCheck CheckQuietly(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd) {
  return CheckWholePackage(file, info, packageEnd);
}

}  // namespace

int RunSilent(const SetupSwitches& switches) {
  // The run lives as long as the program: the texts in use lie in its translations.
  SetupRun& run = *new SetupRun(switches);
  SilentAnswers answers(switches.closeApplications);
  // The run's stages in its order, each only when the one before says to go on.
  if (switches.uninstall) {
    // A record below HKEY_LOCAL_MACHINE can only be read with the rights to remove it.
    if (run.NeedsRights()) return End(run.Raise());
    Outcome outcome = run.ReadRecord();
    if (outcome.GoOn()) outcome = run.TakeLock(answers);
    if (outcome.GoOn()) outcome = run.Uninstall(answers);
    run.End();
    return End(outcome);
  }
  Outcome outcome = run.Load(&CheckQuietly);
  if (outcome.GoOn()) outcome = run.ChooseLanguage();
  if (outcome.GoOn()) outcome = run.ChooseScope();
  if (outcome.GoOn() && run.NeedsRights()) return End(run.Raise());
  if (outcome.GoOn()) outcome = run.TakeLock(answers);
  if (outcome.GoOn()) outcome = run.FindEarlier();
  if (outcome.GoOn()) outcome = run.SetFolder(run.OfferedFolder(), answers);
  if (outcome.GoOn() && run.info.ShowLicense != 0) LogLine(UiText(licence_accepted_silently));
  // An encrypted package needs its password before anything is written; it is never logged.
  if (outcome.GoOn() && run.NeedsPassword()) {
    Result password = UnattendedPassword(switches.passwordFile);
    outcome = password.ok() ? run.SetPassword(password.value) : Outcome{kExitFailed, password.error};
  }
  if (outcome.GoOn()) outcome = run.StartInstall(answers);
  if (!outcome.GoOn()) return End(outcome);
  run.Engine()->WaitFor();
  return End(run.Installed());
}

}  // namespace kestrin
