#include "wizard/mainunit.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "helpers/install_folder.h"
#include "helpers/install_log.h"
#include "helpers/machine_rights.h"
#include "helpers/paths.h"
#include "helpers/product_lock.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "run/exit_codes.h"
#include "run/install_place.h"
#include "run/language_choice.h"
#include "run/setup_package.h"
#include "wizard/language_dialog.h"
#include "wizard/verify_window.h"

namespace kestrin {

Tmainform* mainform = nullptr;

namespace {

// The program's own file, opened at start-up and left open until the process ends. Made at start-up
// rather than stored: a handle's start values (a closed handle is -1) would put its 788 bytes into
// setup.exe's initialised data, which then took a second 512-byte block of the file.
PackageFileHandle& SetupFile = *new PackageFileHandle;

}  // namespace

void Fail(std::string_view message, int code) {
  if (!message.empty()) {
    LogLine(std::string("Error: ").append(message));
    MessageDlg(message, TMsgDlgType::Error, TMsgDlgButtons::Ok);
  }
  Application.ExitCode = code;
}

namespace {

// Shows a message that ends the program, and ends it with code.
void Stop(std::string_view message, int code) {
  Fail(message, code);
  Application.Terminate();
}

}  // namespace

WizardStart::WizardStart(const SetupSwitches& switches) : Switches(switches) {
  if (switches.uninstall) {
    UseRecordedLanguage(ReadRecordedLanguage(switches.mainExe));
    return;
  }
  // A download cut short or damaged anywhere is refused before anything is shown or written.
  Status = LoadSetupPackage(SetupFile, InstallInfo, Texts, LicenseText, PackageEnd, &VerifyShowingProgress);
  if (Status != PackageStatus::Loaded) return;
  // A language the package does not speak is English here.
  if (!ChooseLanguage(SetupFile, InstallInfo, PackageEnd, Texts, switches.language)) LogLine({"Unknown language: ", switches.language});
  LanguageCancelled = !AskForLanguage();
  // The licence in the language in use, where the package has one.
  if (!LanguageLicence().empty()) LicenseText = LanguageLicence();
}

Tmainform::Tmainform(const SetupSwitches& switches)
    : WizardStart(switches), TForm(TFormBorder::DialogNoSystemMenu, 506, 357) {
  MakeControls();
  mainback.SetAlign(TAlign::Client);
  SetFixedSizes();
  // An empty label shows nothing; hidden, it takes no room that a long text would need.
  note.SetVisible(false);
  allusers.SetVisible(false);

  pages.SetActivePage(&welcomepage);
  back.SetEnabled(false);
  // Enter acts on Next, or on Finish once it shows; Escape asks the Cancel question.
  next.SetDefault(true);
  finish.SetDefault(true);
  cancel.Cancel = true;

  OnCreate = Handler<&Tmainform::FormCreate>(this);
  OnShow = Handler<&Tmainform::FormShow>(this);
  OnResize = Handler<&Tmainform::FormResize>(this);
  OnDpiChange = Handler<&Tmainform::FormDpiChange>(this);
  next.OnClick = Handler<&Tmainform::NextClick>(this);
  back.OnClick = Handler<&Tmainform::BackClick>(this);
  agree.OnClick = Handler<&Tmainform::agreeClick>(this);
  cancel.OnClick = Handler<&Tmainform::cancelClick>(this);
  finish.OnClick = Handler<&Tmainform::finishClick>(this);
  change.OnClick = Handler<&Tmainform::changeClick>(this);
  password.OnChange = Handler<&Tmainform::passwordChange>(this);
  pages.OnChange = Handler<&Tmainform::pagesChange>(this);
}

// ---------------------------------------------------------------------------------------------
// Start-up

// An installation for all users, and the removal of one, need administrator rights: without them
// the wizard runs again with them. A record below HKEY_LOCAL_MACHINE can only be read with them.
void Tmainform::FormCreate() {
  UninstallMode = Switches.uninstall;
  // Closing the wizard before its end counts as cancelling.
  Application.ExitCode = kExitCancelled;
  FormResize();
  if (!UninstallMode && !InstallStartup()) return;
  if (!PerUserInstall && !HasMachineRights()) {
    RunRaisedWizard(false);
    return;
  }
  if (UninstallMode && !UninstallStartup()) return;
  // One setup or uninstall of a product at a time: this one waits, before it writes anything, while
  // another runs. What that run did may have changed the record, so an uninstall reads it again.
  for (std::string busy; !(busy = TakeProductLock(Texts.ProgramName())).empty();) {
    if (MessageDlg(busy, TMsgDlgType::Warning, TMsgDlgButtons::RetryCancel) != mrRetry) {
      Application.Terminate();  // cancelled, the exit code says
      return;
    }
    if (UninstallMode && !UninstallStartup()) return;
  }
  // What a killed run of the product left is finished or undone first (an installation's by the
  // engine, once the scope is chosen): the record may change.
  if (UninstallMode && RecoverUnfinishedRun(Texts.ProgramName()) && !UninstallStartup()) return;
  // The uninstaller's places are known now: the log opens, unless it lies among them.
  if (UninstallMode) {
    const std::string refused =
        OpenInstallLogOutside(record_.installRoot, record_.startMenuFolder, record_.appDataFolder);
    if (!refused.empty()) Stop(refused, kExitBadCommandLine);
  }
}

// Loads the settings record from the last bytes of the program's own file, and the licence text.
bool Tmainform::InstallStartup() {
  switch (Status) {
    case PackageStatus::Unreadable:
      LogLine(UiText(own_file_unreadable_logged));
      Stop("", kExitNoPackage);
      return false;
    case PackageStatus::NoPackage:
      Stop(UiText(no_package), kExitNoPackage);
      return false;
    case PackageStatus::Damaged:
      Stop(UiText(package_unreadable), kExitNoPackage);
      return false;
    case PackageStatus::CheckFailed:
      Stop(UiText(damaged_installer), kExitNoPackage);
      return false;
    case PackageStatus::Loaded:
      break;
  }
  if (LanguageCancelled) {
    Application.Terminate();  // cancelled, the exit code says
    return false;
  }
  if (!ChooseArchitecture(Texts)) {
    Stop(UiText(needs_64bit), kExitNoPackage);
    return false;
  }
  needsPassword_ = ReadArchiveHeader(SetupFile, InstallInfo, header_) && header_.Encrypted == 1;
  bool ask;
  if (const char* refused = ChooseScope(Texts, Switches, ask)) {
    Stop(refused, kExitBadCommandLine);
    return false;
  }
  const Result programFiles = GetProgramFilesDir();
  if (!programFiles.ok()) {
    Stop(FormatText(no_program_files, programFiles.error), kExitFailed);
    return false;
  }
  InstallRoot = programFiles.value;
  allusers.SetVisible(ask);
  allusers.SetChecked(!PerUserInstall);
  return true;
}

bool Tmainform::RunRaisedWizard(bool chosen) {
  Hide();
  const int code = RunRaised(false, Switches.raised);
  if (code == kExitCancelled && chosen) {
    Show();
    MessageDlg(UiText(raise_refused), TMsgDlgType::Warning, TMsgDlgButtons::Ok);
    return true;
  }
  Stop(code == kExitNoRights ? UiText(no_rights) : "", code);
  return false;
}

// Reads the installation record of the main executable named after "-ui", every value the removal
// needs, before anything is removed: a record that cannot be read is reported and removes nothing.
bool Tmainform::UninstallStartup() {
  std::string error;
  const RecordStatus status = ReadUninstallRecord(Switches.mainExe, Switches.product, record_, error);
  Texts.MainExe() = record_.mainExe;
  Texts.ProgramName() = record_.programName;
  Texts.StartMenuFolder() = record_.startMenuFolder;
  Texts.AppDataFolder() = record_.appDataFolder;
  InstallRoot = record_.installRoot;
  if (status == RecordStatus::Unreadable) {
    Stop(FormatText(record_unreadable, error), kExitNoPackage);
  } else if (status == RecordStatus::Missing) {
    Stop(UiText(record_missing), kExitNoPackage);
  } else if (status == RecordStatus::OtherProduct) {
    Stop(error, kExitOtherProduct);
  }
  return status == RecordStatus::Found;
}

// ---------------------------------------------------------------------------------------------
// Pages and navigation

void Tmainform::FormShow() {
  const std::string& name = Texts.ProgramName();
  if (UninstallMode) {
    SetText(FormatText(uninstaller_caption, name));
    ShowNameTexts();
    return;
  }
  SetText(FormatText(installer_caption, name));
  license.SetText(LicenseText);
  // Upgrading: the earlier installation's folder is offered.
  earlier_ = FindEarlierInstallation(Texts);
  installpath.SetText(Switches.hasFolder        ? Switches.folder
                      : earlier_.own             ? earlier_.folder
                                                 : RemoveBackslash(InstallRoot) + Texts.DefaultSubdir());
  ShowNameTexts();
}

// The texts of the pages this run shows.
void Tmainform::SetNameTexts(const std::string& name) {
  for (const Page& page : kPages)
    if (page.texts != nullptr && (page.inRun == nullptr || (this->*page.inRun)())) (this->*page.texts)(name);
}

// The longest start of the name with which every page fits, found by halving.
// The check box `launch` keeps one line: its own text is shortened further where it needs to be.
void Tmainform::ShowNameTexts() {
  shownTexts_ = true;
  const std::string name = Texts.ProgramName();
  // Cut between characters: a UTF-8 sequence is never split.
  auto shortened = [&](std::size_t length) {
    while (length > 0 && length < name.size() && (uint8_t(name[length]) & 0xC0) == 0x80) --length;
    return length < name.size() ? name.substr(0, length) + "..." : name;
  };
  std::size_t fits = name.size();
  SetNameTexts(name);
  FormResize();
  if (!PagesFit()) {
    std::size_t tooLong = name.size();
    fits = 0;
    while (tooLong - fits > 1) {
      const std::size_t length = (fits + tooLong) / 2;
      SetNameTexts(shortened(length));
      FormResize();
      (PagesFit() ? fits : tooLong) = length;
    }
    SetNameTexts(shortened(fits));
    FormResize();
  }
  if (UninstallMode) return;
  while (fits > 0 && launch.TextCut()) launch.SetText(FormatText(run_program, shortened(--fits)));
}

// Every shown control of every page shows its whole text and lies inside its page, clear of the
// others. The check box `launch` is left to ShowNameTexts.
bool Tmainform::PagesFit() const {
  for (const TControl* sheet : pages.Children()) {
    const auto* page = static_cast<const TWinControl*>(sheet);
    const std::vector<TControl*>& controls = page->Children();
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const TControl* a = controls[i];
      if (!a->Visible()) continue;
      if (a != &launch && a->TextCut()) return false;
      if (a->Left() < 0 || a->Top() < 0 || a->Left() + a->Width() > page->Width() ||
          a->Top() + a->Height() > page->Height())
        return false;
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        const TControl* b = controls[j];
        if (b->Visible() && a->Left() < b->Left() + b->Width() && b->Left() < a->Left() + a->Width() &&
            a->Top() < b->Top() + b->Height() && b->Top() < a->Top() + a->Height())
          return false;
      }
    }
  }
  return true;
}

// The fonts are new: the fixed sizes follow, the texts are fitted again and laid out.
void Tmainform::FormDpiChange() {
  SetFixedSizes();
  if (shownTexts_) {
    ShowNameTexts();
  } else {
    FormResize();
  }
}

void Tmainform::pagesChange() { FormResize(); }

Tmainform::PageIndex Tmainform::ActivePage() const {
  int index = 0;
  while (index < kPageCount - 1 && pages.ActivePage() != &(this->*kPages[index].sheet)) ++index;
  return PageIndex(index);
}

Tmainform::PageIndex Tmainform::Neighbour(PageIndex from, int step) const {
  for (int index = from + step; index >= 0 && index < kPageCount; index += step) {
    const Page& page = kPages[index];
    if (page.inRun == nullptr || (this->*page.inRun)()) return PageIndex(index);
  }
  return from;
}

void Tmainform::ShowPage(PageIndex index) {
  const Page& page = kPages[index];
  pages.SetActivePage(&(this->*page.sheet));
  FormResize();
  if (page.enter != nullptr) (this->*page.enter)();
  FocusPage();
}

// Gives the focus to what the page needs first, or else to Next, Finish or Cancel, whichever can
// take it.
void Tmainform::FocusPage() {
  const uint8_t first = kPages[ActivePage()].first;
  for (TControl* control : {first != kNoFocus ? Controls()[first] : nullptr, static_cast<TControl*>(&next),
                            static_cast<TControl*>(&finish), static_cast<TControl*>(&cancel)}) {
    if (control != nullptr && control->CanFocus()) {
      control->SetFocus();
      return;
    }
  }
}

// Next: the page checks what it needs before the wizard goes on to the next page of this run.
void Tmainform::NextClick() {
  const PageIndex from = ActivePage();
  const Page& page = kPages[from];
  if (page.leave != nullptr && !(this->*page.leave)()) return;
  if (const PageIndex to = Neighbour(from, 1); to != from) ShowPage(to);
}

void Tmainform::BackClick() {
  const PageIndex from = ActivePage();
  if (const PageIndex to = Neighbour(from, -1); to != from) ShowPage(to);
}

// Create suspended, Prepare, set InstallDir, resume. A package the engine
// cannot read is reported and ends the program instead of starting a run without a directory.
void Tmainform::StartEngine() {
  Engine = new tinstallengine(InstallInfo, Texts, this);
  if (!Engine->Prepare()) {
    Stop(UiText(package_unreadable), kExitNoPackage);
    return;
  }
  Engine->InstallDir = installpath.Text();
  Engine->Cipher = std::move(cipher_);
  engineRunning_ = true;
  Engine->Resume();
}

void Tmainform::cancelClick() {
  const bool running = engineRunning_;
  // The engine waits at its next gate while the question is open.
  if (running) Engine->Pause();
  const bool yes = MessageDlg(UiText(UninstallMode ? cancel_uninstall_question : cancel_install_question), TMsgDlgType::Warning, TMsgDlgButtons::YesNo) == mrYes;
  if (!running) {
    if (yes) Close();
    return;
  }
  if (yes) {
    installinglabel.SetText(UiText(cancelling));
    installprogress.SetPosition(0);
    cancel.SetEnabled(false);
    // The engine finishes the file in hand, removes everything the run has written and puts back
    // what it replaced; then InstallDone ends the program.
    Engine->Terminate();
  }
  Engine->Continue();
}

bool Tmainform::CloseQuery() {
  if (!engineRunning_) return true;
  if (cancel.Enabled()) cancelClick();
  return false;
}

void Tmainform::SetProgress(int32_t position) {
  if (!Engine->Terminated()) installprogress.SetPosition(position);
}

void Tmainform::InstallDone() {
  engineRunning_ = false;
  if (Engine->Terminated()) {
    Close();  // cancelled; the run has been undone
    return;
  }
  if (Engine->Failed != 0) {
    Stop(UiText(install_failed), kExitFailed);
    return;
  }
  restartNeeded_ = Engine->RestartNeeded;
  ShowPage(kFinish);
}

// The buttons' identifiers are the answers.
InUseAnswer Tmainform::AskInUse(const std::string& holders) {
  return InUseAnswer(MessageDlg(FormatText(files_in_use, holders), TMsgDlgType::Warning, TMsgDlgButtons::CancelTryContinue));
}

}  // namespace kestrin
