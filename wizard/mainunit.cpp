#include "wizard/mainunit.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "run/exit_codes.h"
#include "wizard/language_dialog.h"
#include "wizard/verify_window.h"

namespace kestrin {

Tmainform* mainform = nullptr;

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

WizardStart::WizardStart(const SetupSwitches& switches) : Run(switches) {
  if (switches.uninstall) {
    UseRecordedLanguage(ReadRecordedLanguage(Run.Scope(), switches.mainExe));
    return;
  }
  // A download cut short or damaged anywhere is refused before anything is shown or written.
  Loaded = Run.Load(&VerifyShowingProgress);
  if (!Loaded.GoOn()) return;
  // A language the package does not speak is English here.
  if (!Run.ChooseLanguage().GoOn()) LogLine({"Unknown language: ", switches.language});
  LanguageCancelled = !AskForLanguage(Run.language);
  // The licence in the language in use, where the package has one.
  if (!Run.language.Licence().empty()) Run.licenseText = Run.language.Licence();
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

bool Tmainform::GoOn(const Outcome& outcome) {
  if (outcome.GoOn()) return true;
  Stop(outcome.text, outcome.code);
  return false;
}

// The run's stages before the first page: an installation for all users, and the removal of one,
// need administrator rights: without them the wizard runs again with them. A record below
// HKEY_LOCAL_MACHINE can only be read with them.
void Tmainform::FormCreate() {
  UninstallMode = Run.switches.uninstall;
  // Closing the wizard before its end counts as cancelling.
  Application.ExitCode = kExitCancelled;
  FormResize();
  if (!UninstallMode && !InstallStartup()) return;
  if (Run.NeedsRights()) {
    RunRaisedWizard(false);
    return;
  }
  if (UninstallMode && !GoOn(Run.ReadRecord())) return;
  // One setup or uninstall of a product at a time: this one waits, asking, while another runs.
  if (!GoOn(Run.TakeLock(*this))) return;
  if (UninstallMode) return;
  // Upgrading: the earlier installation's folder is offered.
  if (!GoOn(Run.FindEarlier())) return;
  InstallRoot = Run.ProgramsFolder();
}

// The package read, the language chosen, the scope and its check box.
bool Tmainform::InstallStartup() {
  if (!GoOn(Loaded)) return false;
  if (LanguageCancelled) {
    Application.Terminate();  // cancelled, the exit code says
    return false;
  }
  if (!GoOn(Run.ChooseScope())) return false;
  allusers.SetVisible(Run.AsksScope());
  allusers.SetChecked(!Run.Scope().perUser);
  return true;
}

bool Tmainform::RunRaisedWizard(bool chosen) {
  Hide();
  const Outcome raised = Run.Raise();
  if (raised.code == kExitCancelled && chosen) {
    Show();
    MessageDlg(UiText(raise_refused), TMsgDlgType::Warning, TMsgDlgButtons::Ok);
    return true;
  }
  Stop(raised.text, raised.code);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Pages and navigation

void Tmainform::FormShow() {
  const std::string& name = Run.texts.ProgramName();
  if (UninstallMode) {
    SetText(FormatText(uninstaller_caption, name));
    ShowNameTexts();
    return;
  }
  SetText(FormatText(installer_caption, name));
  license.SetText(Run.licenseText);
  installpath.SetText(Run.OfferedFolder());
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
  const std::string name = Run.texts.ProgramName();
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

// A package the engine cannot read is reported and ends the program instead of starting a run
// without a directory.
void Tmainform::StartEngine() {
  if (GoOn(Run.StartInstall(*this))) engineRunning_ = true;
}

void Tmainform::cancelClick() {
  const bool running = engineRunning_;
  // The engine waits at its next gate while the question is open.
  if (running) Run.Engine()->Pause();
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
    Run.Engine()->Terminate();
  }
  Run.Engine()->Continue();
}

bool Tmainform::CloseQuery() {
  if (!engineRunning_) return true;
  if (cancel.Enabled()) cancelClick();
  return false;
}

void Tmainform::SetProgress(int32_t position) {
  if (!Run.Engine()->Terminated()) installprogress.SetPosition(position);
}

void Tmainform::InstallDone() {
  engineRunning_ = false;
  const Outcome installed = Run.Installed();
  if (installed.code == kExitCancelled) {
    Close();  // the run has been undone
    return;
  }
  restartNeeded_ = installed.code == kExitRestartNeeded;
  if (restartNeeded_ || GoOn(installed)) ShowPage(kFinish);
}

// The buttons' identifiers are the answers.
InUseAnswer Tmainform::AskInUse(const std::string& holders) {
  return InUseAnswer(MessageDlg(FormatText(files_in_use, holders), TMsgDlgType::Warning, TMsgDlgButtons::CancelTryContinue));
}

bool Tmainform::InstallAnyway(const std::string& question) {
  return MessageDlg(FormatText(install_anyway, question), TMsgDlgType::Warning, TMsgDlgButtons::YesNo) == mrYes;
}

bool Tmainform::RetryLock(const std::string& message) {
  return MessageDlg(message, TMsgDlgType::Warning, TMsgDlgButtons::RetryCancel) == mrRetry;
}

}  // namespace kestrin
