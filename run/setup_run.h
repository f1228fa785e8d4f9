// One setup run, installing or uninstalling, without a window: its state (the command line, the
// package and its texts, for whom it installs and the record's registry view, the earlier
// installation, the folder, the password, the installation record it removes) and the one ordered
// list of checks before anything is written. The faces call its stages in order: the silent face
// (silent/) one after the other, the wizard (wizard/) from its pages. Each stage ends with an
// Outcome: go on, or end the run with its exit code and text. What it must ask, it asks through
// RunQuestions, which each face answers in its own way.
//
// Installing: Load, ChooseLanguage, ChooseScope (and SetScope from the wizard's welcome page),
// Raise when NeedsRights, TakeLock, FindEarlier, SetFolder, SetPassword when NeedsPassword, then
// StartInstall and, once the engine has ended, Installed.
// Uninstalling: ReadRecord (Raise when NeedsRights first), TakeLock, Uninstall.
#pragma once

#include <memory>
#include <string>

#include "engine/install_engine.h"
#include "helpers/install_scope.h"
#include "helpers/setup_switches.h"
#include "package/cipher.h"
#include "package/file_access.h"
#include "package/package_text.h"
#include "package/records.h"
#include "run/language_choice.h"
#include "run/outcome.h"
#include "run/run_questions.h"
#include "run/setup_package.h"
#include "run/uninstaller.h"

namespace kestrin {

class SetupRun {
 public:
  // The run the command line asks for. Uninstalling, the command says for whom the installation
  // was made and in which view its record lies (/CURRENTUSER, /X64).
  explicit SetupRun(const SetupSwitches& switches);
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

  const SetupSwitches switches;
  const InstallScope& Scope() const { return scope_; }

  // Installing: the package's settings record, its texts in UTF-8 and its licence.
  TInstallInfo info{};
  InstallTexts texts;  // uninstalling: the record's names
  std::string licenseText;
  // The language it speaks; its texts lie in the package's translations it holds.
  LanguageChoice language;

  // The package appended to the program's own file, checked whole by check before it is used.
  Outcome Load(WholePackageCheck check);
  // The language of /LANG= or the user's; one the package does not speak is a bad command line.
  Outcome ChooseLanguage();
  // For whom and in which registry view: the package's architecture (an x64 product needs 64-bit
  // Windows) and scope, with /ALLUSERS or /CURRENTUSER; a switch against a fixed scope is refused.
  Outcome ChooseScope();
  // The package lets the user choose the scope, and no switch chose it.
  bool AsksScope() const { return asksScope_; }
  // The wizard's choice on its welcome page; the places that follow from it are found again.
  void SetScope(bool allUsers);
  // For all users without administrator rights: the run again with them (install_place.h: RunRaised).
  bool NeedsRights() const;
  Outcome Raise();

  // One run of the product at a time; while another runs, questions may try again. Uninstalling,
  // the record is read again after waiting, and then what a killed run left is finished or undone.
  Outcome TakeLock(RunQuestions& questions);

  // Installing: what a killed run left is finished or undone, the earlier installation read, and
  // the folder offered: /D=, the earlier installation's, or the default below Program Files.
  Outcome FindEarlier();
  const std::string& OfferedFolder() const { return offered_; }
  // The folder of the scope's Program Files (or of the user's programs), where the folder chooser opens.
  const std::string& ProgramsFolder() const { return programs_; }
  // The typed folder, made a full path; the log opens outside the places the run writes; another
  // product's record or a newer version is put to questions. The path of a refused folder is typed.
  Outcome SetFolder(const std::string& typed, RunQuestions& questions);
  const std::string& Folder() const { return folder_; }

  // An encrypted package needs its password before anything is written.
  bool NeedsPassword() const { return needsPassword_; }
  Outcome SetPassword(std::string& password);  // wiped once checked

  // Starts the engine on the chosen folder, reporting to host; Installed, once host heard
  // InstallDone (or the engine's thread ended), says how it ended: installed (restart needed),
  // failed, or cancelled (unattended: files in use not closed). The engine lives until the
  // program ends, so that closing a window never waits for it.
  Outcome StartInstall(InstallHost& host);
  tinstallengine* Engine() const { return engine_; }
  Outcome Installed() const;

  // Uninstalling: the record of the main program (-ui), every value the removal needs.
  Outcome ReadRecord();
  const InstallRecord& Record() const { return record_; }
  // Removes the installation; files in use are put to questions. Removed, it tells whether the
  // installed folder was kept (FolderKept) and whether files are left (the run failed then, its
  // text names them).
  Outcome Uninstall(InUseQuestion& questions);
  bool FolderKept() const { return removal_.folderKept; }
  bool Incomplete() const { return removal_.status == RemovalStatus::Incomplete; }

  // As the program ends: a per-user uninstaller that removed its own installation goes with it.
  void End() const;

 private:
  PackageFileHandle& file_;
  int64_t packageEnd_ = 0;
  InstallScope scope_;
  bool asksScope_ = false;
  bool needsPassword_ = false;
  TArchiveHeader header_{};
  std::unique_ptr<CipherContext> cipher_;
  InstallRecord earlier_;
  std::string programs_, offered_, folder_;
  tinstallengine* engine_ = nullptr;
  InstallRecord record_;
  RemovalOutcome removal_;
};

}  // namespace kestrin
