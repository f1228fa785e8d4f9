#include "silent/silent_setup.h"

#include "engine/install_engine.h"
#include "helpers/install_folder.h"
#include "helpers/install_log.h"
#include "helpers/machine_rights.h"
#include "helpers/paths.h"
#include "helpers/product_lock.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/package_check.h"
#include "package/ui_texts.h"
#include "run/exit_codes.h"
#include "run/install_place.h"
#include "run/language_choice.h"
#include "run/setup_package.h"
#include "run/uninstaller.h"

namespace kestrin {

namespace {

// No one watches: the engine's two calls have nothing to show. Without the window that runs
// synchronised calls on a UI thread, the engine makes them on its own thread. Programs that hold
// files are closed with /CLOSEAPPLICATIONS; without it the run ends (exit code 9).
class SilentHost : public InstallHost {
 public:
  explicit SilentHost(bool close) : close_(close) {}
  void SetProgress(int32_t) override {}
  void InstallDone() override {}
  InUseAnswer AskInUse(const std::string&) override { return close_ ? InUseAnswer::Close : InUseAnswer::Cancel; }

 private:
  bool close_;
};

// The whole-package check without a window.
PackageCheck CheckQuietly(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd) {
  return CheckWholePackage(file, info, packageEnd);
}

int Fail(std::string_view message, int code) {
  LogLine({"Error: ", message});
  return code;
}

// An installation for all users, or the removal of one, without administrator rights: the run
// again with them, where someone can be asked (install_place.h).
int RaisedRun(const SetupSwitches& switches) {
  const int code = RunRaised(true, switches.raised);
  return code == kExitNoRights ? Fail(UiText(no_rights), code) : code;
}

}  // namespace

int RunSilentInstall(const SetupSwitches& switches) {
  PackageFileHandle setupFile;
  TInstallInfo info{};
  InstallTexts texts;
  std::string licenseText;
  int64_t packageEnd = 0;
  switch (LoadSetupPackage(setupFile, info, texts, licenseText, packageEnd, &CheckQuietly)) {
    case PackageStatus::Unreadable:
      return Fail(UiText(own_file_unreadable), kExitNoPackage);
    case PackageStatus::NoPackage:
      return Fail(UiText(no_package), kExitNoPackage);
    case PackageStatus::Damaged:
      return Fail(UiText(package_unreadable), kExitNoPackage);
    case PackageStatus::CheckFailed:
      return Fail(UiText(damaged_installer), kExitNoPackage);
    case PackageStatus::Loaded:
      break;
  }
  // The language of the texts the run writes (the shortcut to the uninstaller, the record); one the
  // package does not speak is refused.
  if (!ChooseLanguage(setupFile, info, packageEnd, texts, switches.language))
    return Fail("the setup speaks no language " + switches.language, kExitBadCommandLine);
  if (!ChooseArchitecture(texts)) return Fail(UiText(needs_64bit), kExitNoPackage);
  bool ask;
  if (const char* refused = ChooseScope(texts, switches, ask)) return Fail(refused, kExitBadCommandLine);
  if (!PerUserInstall && !HasMachineRights()) return RaisedRun(switches);
  if (const std::string busy = TakeProductLock(texts.ProgramName()); !busy.empty())
    return Fail(busy, kExitAlreadyRunning);
  // What a killed run of the product left is finished or undone before the record is read.
  RecoverUnfinishedRun(texts.ProgramName());

  // Upgrading: the earlier installation's folder, unless /D= names another.
  const EarlierInstallation earlier = FindEarlierInstallation(texts);
  const Result programFiles = GetProgramFilesDir();
  if (!switches.hasFolder && !earlier.own && !programFiles.ok())
    return Fail(FormatText(no_program_files, programFiles.error), kExitFailed);
  const std::string typed = switches.hasFolder       ? switches.folder
                            : earlier.own             ? earlier.folder
                                                      : RemoveBackslash(programFiles.value) + texts.DefaultSubdir();
  std::string folder;
  const FolderProblem problem = ChooseInstallFolder(typed, folder);
  if (problem != FolderProblem::None)
    return Fail(FolderProblemText(problem) + " (" + typed + ")", switches.hasFolder ? kExitBadCommandLine : kExitFailed);
  const std::string logRefused =
      OpenInstallLogOutside(folder, texts.StartMenuFolder(), texts.AppDataFolder());
  if (!logRefused.empty()) return Fail(logRefused, kExitBadCommandLine);
  // Another product's record of a main program of the same name is not taken over unasked, and an
  // older version replaces a newer one only with /ALLOWDOWNGRADE.
  const std::string question = RecordQuestion(texts, earlier, switches.allowDowngrade);
  if (!question.empty()) return Fail(question, earlier.own ? kExitDowngrade : kExitOtherProduct);
  if (info.ShowLicense != 0) LogLine(UiText(licence_accepted_silently));

  // An encrypted package needs its password before anything is written; it is never logged.
  TArchiveHeader header{};
  std::unique_ptr<CipherContext> cipher;
  if (ReadArchiveHeader(setupFile, info, header) && header.Encrypted == 1) {
    std::string password, error;
    if (!UnattendedPassword(switches.passwordFile, password, error)) return Fail(error, kExitFailed);
    const bool accepted = KeyPackagePassword(header, password, cipher);
    SecureZeroMemory(password.data(), password.size());
    if (!accepted) return Fail(UiText(wrong_password), kExitFailed);
  }

  SilentHost host(switches.closeApplications);
  tinstallengine engine(info, texts, &host);
  engine.Cipher = std::move(cipher);
  if (!engine.Prepare()) return Fail(UiText(package_unreadable), kExitNoPackage);
  engine.InstallDir = folder;
  engine.Unattended = true;
  engine.Resume();
  engine.WaitFor();
  if (engine.Failed != 0) return kExitFailed;
  if (engine.Terminated()) return Fail(UiText(not_closed_silently), kExitFilesInUse);
  return engine.RestartNeeded ? kExitRestartNeeded : kExitSuccess;
}

int RunSilentUninstall(const SetupSwitches& switches) {
  // A record below HKEY_LOCAL_MACHINE can only be read with the rights to remove it.
  if (!PerUserInstall && !HasMachineRights()) return RaisedRun(switches);
  UninstallRecord record;
  std::string error;
  switch (ReadUninstallRecord(switches.mainExe, switches.product, record, error)) {
    case RecordStatus::Missing:
      return Fail(UiText(record_missing), kExitNoPackage);
    case RecordStatus::Unreadable:
      return Fail(FormatText(record_unreadable, error), kExitNoPackage);
    case RecordStatus::OtherProduct:
      return Fail(error, kExitOtherProduct);
    case RecordStatus::Found:
      break;
  }
  if (const std::string busy = TakeProductLock(record.programName); !busy.empty())
    return Fail(busy, kExitAlreadyRunning);
  // A killed installation that is rolled back may take the record with it, or put an earlier one back.
  if (RecoverUnfinishedRun(record.programName) &&
      ReadUninstallRecord(switches.mainExe, switches.product, record, error) != RecordStatus::Found)
    return Fail(UiText(record_missing), kExitNoPackage);
  const std::string logRefused =
      OpenInstallLogOutside(record.installRoot, record.startMenuFolder, record.appDataFolder);
  if (!logRefused.empty()) return Fail(logRefused, kExitBadCommandLine);
  LogLine({"Uninstalling ", record.programName, " from ", record.installRoot});
  SilentHost host(switches.closeApplications);
  const RemovalOutcome outcome = RemoveInstallation(record, host);
  if (outcome.status == RemovalStatus::Cancelled) return Fail(UiText(not_closed_silently), kExitFilesInUse);
  if (outcome.status != RemovalStatus::Removed) return Fail(outcome.message, kExitFailed);
  return outcome.restartNeeded ? kExitRestartNeeded : kExitSuccess;
}

}  // namespace kestrin
