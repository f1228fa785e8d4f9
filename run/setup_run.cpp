#include "run/setup_run.h"

#include <windows.h>

#include "engine/install_journal.h"
#include "helpers/install_folder.h"
#include "helpers/install_log.h"
#include "helpers/machine_rights.h"
#include "helpers/paths.h"
#include "helpers/product_lock.h"
#include "helpers/system_locations.h"
#include "package/ui_texts.h"
#include "run/install_place.h"

namespace kestrin {

namespace {

Outcome Failed(const Result& result, int code) { return {result.ok() ? kExitSuccess : code, result.error, {}}; }

}  // namespace

// The program's own file stays open until the process ends. Made at start-up rather than stored: a
// handle's start values (a closed handle is -1) would put its bytes into setup.exe's initialised
// data.
SetupRun::SetupRun(const SetupSwitches& switches) : switches(switches), file_(*new PackageFileHandle) {
  if (switches.uninstall) scope_ = {switches.currentUser, switches.x64 ? REGSAM(KEY_WOW64_64KEY) : REGSAM(KEY_WOW64_32KEY)};
}

Outcome SetupRun::Load(WholePackageCheck check) {
  switch (LoadSetupPackage(file_, info, texts, licenseText, packageEnd_, check)) {
    case PackageStatus::Unreadable:
      // Said in the log only: no window can name the file.
      LogLine(UiText(own_file_unreadable_logged));
      return {kExitNoPackage};
    case PackageStatus::NoPackage:
      return {kExitNoPackage, UiText(no_package)};
    case PackageStatus::Damaged:
      return {kExitNoPackage, UiText(package_unreadable)};
    case PackageStatus::CheckFailed:
      return {kExitNoPackage, UiText(damaged_installer)};
    case PackageStatus::Loaded:
      break;
  }
  return {};
}

Outcome SetupRun::ChooseLanguage() {
  // The language of the texts the run writes (the shortcut to the uninstaller, the record).
  if (language.Choose(file_, info, packageEnd_, texts, switches.language)) return {};
  return {kExitBadCommandLine, "the setup speaks no language " + switches.language};
}

Outcome SetupRun::ChooseScope() {
  // An x64 product's record and Program Files folder lie in the 64-bit registry view. It cannot be
  // installed on 32-bit Windows, which alone has no folder for 32-bit system files (ARM64 Windows,
  // which runs x64 programs, has one, and installs it as x64 Windows does).
  if (texts.Text[InstallTexts::kArchitecture] == "x64") {
    scope_.view = KEY_WOW64_64KEY;
    if (GetSystemWow64DirectoryW(nullptr, 0) == 0) return {kExitNoPackage, UiText(needs_64bit)};
  }
  needsPassword_ = ReadArchiveHeader(file_, info, header_) && header_.Encrypted == 1;
  const std::string& scope = texts.Text[InstallTexts::kScope];
  // Any scope but these two (absent, or one of a later version) is "machine".
  const bool choice = scope == "ask", user = scope == "user";
  // A run raised by this program is always one for all users (RunRaised).
  asksScope_ = choice && !(switches.allUsers || switches.currentUser || switches.raised);
  scope_.perUser = asksScope_ ? !HasMachineRights() : choice ? switches.currentUser : user;
  if (!choice && (user ? switches.allUsers : switches.currentUser)) return {kExitBadCommandLine, UiText(scope_fixed)};
  return {};
}

void SetupRun::SetScope(bool allUsers) { scope_.perUser = !allUsers; }

bool SetupRun::NeedsRights() const { return !scope_.perUser && !HasMachineRights(); }

Outcome SetupRun::Raise() {
  const int code = RunRaised(switches.silent, switches.raised);
  return {code, code == kExitNoRights ? UiText(no_rights) : ""};
}

Outcome SetupRun::TakeLock(RunQuestions& questions) {
  for (Result lock; !(lock = TakeProductLock(texts.ProgramName())).ok();) {
    // Unattended, no one waits; the user may cancel.
    if (switches.silent) return {kExitAlreadyRunning, lock.error};
    if (!questions.RetryLock(lock.error)) return {kExitCancelled};
    // What that run did may have changed the record.
    if (switches.uninstall)
      if (Outcome read = ReadRecord(); !read.GoOn()) return read;
  }
  if (!switches.uninstall) return {};
  // A killed installation that is rolled back may take the record with it, or put an earlier one back.
  if (RecoverUnfinishedRun(texts.ProgramName(), scope_))
    if (Outcome read = ReadRecord(); !read.GoOn()) return read;
  // The uninstaller's places are known now: the log opens, unless it lies among them.
  return Failed(OpenInstallLogOutside(scope_, record_.installRoot, record_.startMenuFolder, record_.appDataFolder),
                kExitBadCommandLine);
}

Outcome SetupRun::FindEarlier() {
  // What a killed run of the product left is finished or undone before the record is read.
  RecoverUnfinishedRun(texts.ProgramName(), scope_);
  // Upgrading: the earlier installation's folder, unless /D= names another.
  earlier_ = EarlierInstallation(scope_, texts);
  const bool own = earlier_.IsOf(texts.ProgramName());
  const Result programs = GetProgramFilesDir(scope_);
  programs_ = programs.value;
  offered_ = switches.hasFolder ? switches.folder
             : own              ? earlier_.installRoot
                                : RemoveBackslash(programs.value) + texts.DefaultSubdir();
  if (!programs.ok() && !switches.hasFolder && !own)
    return {kExitFailed, FormatText(no_program_files, programs.error)};
  return {};
}

Outcome SetupRun::SetFolder(const std::string& typed, RunQuestions& questions) {
  // The folder is made a full, normalised path before anything is written.
  const FolderProblem problem = ChooseInstallFolder(typed, folder_);
  if (problem != FolderProblem::None)
    return {switches.hasFolder ? kExitBadCommandLine : kExitFailed, FolderProblemText(problem), typed};
  // The log, asked for on the command line, opens now that the destination is known, unless it
  // lies there or among the other places the run writes.
  if (Outcome log = Failed(OpenInstallLogOutside(scope_, folder_, texts.StartMenuFolder(), texts.AppDataFolder()),
                           kExitBadCommandLine);
      !log.GoOn())
    return log;
  // Another product's record of a main program of the same name is taken over, and an older
  // version installed over a newer one, only when asked (unattended: only with /ALLOWDOWNGRADE).
  const Result question = RecordQuestion(texts, earlier_, switches.allowDowngrade);
  if (!question.ok() && !questions.InstallAnyway(question.error))
    return {earlier_.IsOf(texts.ProgramName()) ? kExitDowngrade : kExitOtherProduct, switches.silent ? question.error : ""};
  return {};
}

Outcome SetupRun::SetPassword(std::string& password) {
  const bool accepted = KeyPackagePassword(header_, password, cipher_);
  SecureZeroMemory(password.data(), password.size());
  return accepted ? Outcome{} : Outcome{kExitFailed, UiText(wrong_password)};
}

Outcome SetupRun::StartInstall(InstallHost& host) {
  engine_ = new tinstallengine(info, texts, &host, scope_);
  // A package the engine cannot read ends the run instead of starting one without a directory.
  if (!engine_->Prepare()) return {kExitNoPackage, UiText(package_unreadable)};
  engine_->InstallDir = folder_;
  engine_->Cipher = std::move(cipher_);
  engine_->Unattended = switches.silent;
  engine_->Resume();
  return {};
}

Outcome SetupRun::Installed() const {
  if (engine_->Terminated())
    return switches.silent ? Outcome{kExitFilesInUse, UiText(not_closed_silently)} : Outcome{kExitCancelled};
  if (engine_->Failed != 0) return {kExitFailed, switches.silent ? "" : UiText(install_failed)};
  return {engine_->RestartNeeded ? kExitRestartNeeded : kExitSuccess, {}, folder_};
}

Outcome SetupRun::ReadRecord() {
  const Result read = record_.Read(scope_, switches.mainExe);
  texts.MainExe() = record_.mainExe;
  texts.ProgramName() = record_.programName;
  texts.StartMenuFolder() = record_.startMenuFolder;
  texts.AppDataFolder() = record_.appDataFolder;
  if (!read.ok()) return {kExitNoPackage, FormatText(record_unreadable, read.error)};
  if (!record_.Exists()) return {kExitNoPackage, UiText(record_missing)};
  // A record of another product, which installed a main program of the same name later, is not
  // the one the uninstall command names.
  if (!switches.product.empty() && !record_.IsOf(switches.product))
    return {kExitOtherProduct,
            FormatText(record_other_product, record_.mainExe, record_.programName, switches.product)};
  return {};
}

Outcome SetupRun::Uninstall(InUseQuestion& questions) {
  LogLine({"Uninstalling ", record_.programName, " from ", record_.installRoot});
  removal_ = RemoveInstallation(scope_, record_, questions);
  switch (removal_.status) {
    case RemovalStatus::Cancelled:
      return switches.silent ? Outcome{kExitFilesInUse, UiText(not_closed_silently)} : Outcome{kExitCancelled};
    case RemovalStatus::Removed:
      return {removal_.restartNeeded ? kExitRestartNeeded : kExitSuccess, {}, record_.installRoot};
    default:
      return {kExitFailed, removal_.message};
  }
}

void SetupRun::End() const {
  if (removal_.removeUninstaller) RemoveUninstallerLater();
}

}  // namespace kestrin
