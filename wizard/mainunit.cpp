#include "wizard/mainunit.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <new>

#include "helpers/install_folder.h"
#include "helpers/install_log.h"
#include "helpers/machine_rights.h"
#include "helpers/paths.h"
#include "helpers/product_lock.h"
#include "helpers/registry_helpers.h"
#include "helpers/shell_actions.h"
#include "helpers/system_locations.h"
#include "run/exit_codes.h"
#include "run/install_place.h"
#include "run/language_choice.h"
#include "run/setup_package.h"
#include "wizard/choosedir.h"
#include "wizard/language_dialog.h"
#include "wizard/side_picture.h"
#include "wizard/verify_window.h"

namespace kestrin {

Tmainform* mainform = nullptr;

namespace {

// The program's own file, opened at start-up and left open until the process ends. Made at start-up
// rather than stored: a handle's start values (a closed handle is -1) would put its 788 bytes into
// setup.exe's initialised data, which then took a second 512-byte block of the file.
PackageFileHandle& SetupFile = *new PackageFileHandle;

// Logs and shows an error message, when there is one, and sets the exit code.
void Fail(std::string_view message, int code) {
  if (!message.empty()) {
    LogLine(std::string("Error: ").append(message));
    MessageDlg(message, TMsgDlgType::Error, TMsgDlgButtons::Ok);
  }
  Application.ExitCode = code;
}

// Shows a message that ends the program, and ends it with code.
void Stop(std::string_view message, int code) {
  Fail(message, code);
  Application.Terminate();
}

// Sets the text of control to the text id with the name in it.
void SetNameText(TControl& control, TextId id, const std::string& name) { control.SetText(FormatText(id, name)); }

// ---------------------------------------------------------------------------------------------
// The controls

enum class Kind : uint8_t { Panel, Pages, Page, Image, Label, Memo, Edit, Button, CheckBox, Progress };

// What a control's constructor is given: a label or a check box wraps its text; a label is bold;
// an edit box masks what is typed; a check box starts checked. A control on top is put above the
// siblings made before it.
enum : uint8_t { kWrap = 1, kBold = 2, kMasked = 4, kChecked = 8, kOnTop = 16 };

// The controls in the order they are made: name, kind, parent (form: the form itself), first text,
// flags, and the size in the 96-DPI design where no layout rule sets it (0 where one does).
// X(name, kind, parent, text, flags, width, height)
#define KESTRIN_CONTROLS(X) \
  X(mainback, Panel, form, kNoText, 0, 0, 0) \
  X(pages, Pages, mainback, kNoText, 0, 0, 0) \
  \
  X(welcomepage, Page, pages, kNoText, 0, 0, 0) \
  X(Image3, Image, welcomepage, kNoText, 0, 150, 0) \
  X(welcometitle, Label, welcomepage, kNoText, kWrap | kBold, 0, 0) \
  X(welcomelabel, Label, welcomepage, kNoText, kWrap, 0, 0) \
  X(closeall, Label, welcomepage, close_others, kWrap, 0, 0) \
  X(clicknext1, Label, welcomepage, click_next, kWrap, 0, 0) \
  X(note, Label, welcomepage, kNoText, 0, 0, 0) \
  /* Shown when the package lets the user choose the scope (install_place.h). */ \
  X(allusers, CheckBox, welcomepage, all_users, kWrap, 0, 18) \
  \
  X(licensepage, Page, pages, kNoText, 0, 0, 0) \
  X(licensetitle, Label, licensepage, license_title, kBold, 0, 0) \
  X(licenselabel, Label, licensepage, license_text, 0, 0, 0) \
  X(license, Memo, licensepage, kNoText, 0, 0, 0) \
  X(agree, CheckBox, licensepage, license_agree, kWrap, 0, 0) \
  \
  X(passwordpage, Page, pages, kNoText, 0, 0, 0) \
  X(Image6, Image, passwordpage, kNoText, 0, 150, 0) \
  X(passwordtitle, Label, passwordpage, password_title, kBold, 0, 0) \
  X(passwordlabel, Label, passwordpage, password_text, kWrap, 0, 0) \
  X(password, Edit, passwordpage, kNoText, kMasked, 0, 21) \
  \
  X(destinationpage, Page, pages, kNoText, 0, 0, 0) \
  X(Image4, Image, destinationpage, kNoText, 0, 150, 0) \
  X(destinationtitle, Label, destinationpage, destination_title, kBold, 0, 0) \
  X(installpathlabel, Label, destinationpage, kNoText, kWrap, 0, 0) \
  X(installpath, Edit, destinationpage, kNoText, 0, 0, 21) \
  X(change, Button, destinationpage, button_change, 0, 65, 22) \
  X(clicknext2, Label, destinationpage, kNoText, kWrap, 0, 0) \
  \
  X(installingpage, Page, pages, kNoText, 0, 0, 0) \
  X(Image1, Image, installingpage, kNoText, 0, 150, 0) \
  X(installingtitle, Label, installingpage, installing_title, kBold, 0, 0) \
  X(installinglabel, Label, installingpage, kNoText, kWrap, 0, 0) \
  X(installprogress, Progress, installingpage, kNoText, 0, 0, 25) \
  \
  X(finishpage, Page, pages, kNoText, 0, 0, 0) \
  X(Image2, Image, finishpage, kNoText, 0, 150, 0) \
  X(finishtitle, Label, finishpage, finish_title, kBold, 0, 0) \
  X(finishlabel, Label, finishpage, kNoText, kWrap, 0, 0) \
  X(launch, CheckBox, finishpage, kNoText, kChecked, 0, 18) \
  X(readme, CheckBox, finishpage, view_readme, 0, 0, 18) \
  X(clickfinish, Label, finishpage, click_finish, kWrap, 0, 0) \
  \
  X(uninstallfinishpage, Page, pages, kNoText, 0, 0, 0) \
  X(Image5, Image, uninstallfinishpage, kNoText, 0, 150, 0) \
  X(uninstallfinishtitle, Label, uninstallfinishpage, uninstall_finish_title, kBold, 0, 0) \
  X(uninstallfinishlabel, Label, uninstallfinishpage, kNoText, kWrap, 0, 0) \
  X(clickfinish2, Label, uninstallfinishpage, click_finish, kWrap, 0, 0) \
  \
  /* Stacking from the bottom: pages, finish, back, next, cancel; next covers finish. */ \
  X(finish, Button, mainback, button_finish, kOnTop, 81, 26) \
  X(back, Button, mainback, button_back, kOnTop, 81, 26) \
  X(next, Button, mainback, button_next, kOnTop, 81, 26) \
  X(cancel, Button, mainback, button_cancel, kOnTop, 81, 26)

// A control's place in kControls.
enum ControlIndex : uint8_t {
#define KESTRIN_INDEX(name, kind, parent, text, flags, width, height) k_##name,
  KESTRIN_CONTROLS(KESTRIN_INDEX)
#undef KESTRIN_INDEX
  k_form = 255
};

// One control of the form: where the member lies, its name's window identifier, what it is, the
// place of its parent's row, its first text, its flags and its fixed size.
struct ControlRow {
  uint16_t offset;
  uint16_t id;
  Kind kind;
  ControlIndex parent;
  int8_t text;
  uint8_t flags;
  uint8_t width;
  uint8_t height;
};

// offsetof of a class that is not of standard layout is what the compiler says it is: the place of
// the member in the object, as for any class without virtual bases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr ControlRow kControls[] = {
#define KESTRIN_ROW(name, kind, parent, text, flags, width, height) \
  {offsetof(Tmainform, name), uint16_t(ControlId(#name)), Kind::kind, k_##parent, int8_t(text), flags, width, height},
    KESTRIN_CONTROLS(KESTRIN_ROW)
#undef KESTRIN_ROW
};
#pragma GCC diagnostic pop

// A program driving the wizard finds each control by its identifier: no two may share one.
constexpr bool IdentifiersDiffer() {
  for (const ControlRow& a : kControls)
    for (const ControlRow& b : kControls)
      if (&a != &b && a.id == b.id) return false;
  return true;
}
static_assert(IdentifiersDiffer(), "two controls' names hash to the same window identifier: rename one");

}  // namespace

WizardStart::WizardStart(const SetupSwitches& switches) : Switches(switches) {
  if (switches.uninstall) {
    Scope = {switches.currentUser, switches.x64 ? REGSAM(KEY_WOW64_64KEY) : REGSAM(KEY_WOW64_32KEY)};
    UseRecordedLanguage(ReadRecordedLanguage(Scope, switches.mainExe));
    return;
  }
  // A download cut short or damaged anywhere is refused before anything is shown or written.
  Status = LoadSetupPackage(SetupFile, InstallInfo, Texts, LicenseText, PackageEnd, &VerifyShowingProgress);
  if (Status != PackageStatus::Loaded) return;
  // A language the package does not speak is English here.
  if (!Language.Choose(SetupFile, InstallInfo, PackageEnd, Texts, switches.language)) LogLine({"Unknown language: ", switches.language});
  LanguageCancelled = !AskForLanguage(Language);
  // The licence in the language in use, where the package has one.
  if (!Language.Licence().empty()) LicenseText = Language.Licence();
}

Tmainform::Tmainform(const SetupSwitches& switches)
    : WizardStart(switches), TForm(TFormBorder::DialogNoSystemMenu, 506, 357) {
  // The side picture (side_picture.h); without it the pictures stay empty. It is
  // drawn scaled smoothly to the picture's size at the window's DPI.
  HBITMAP picture = LoadSidePicture();
  for (const ControlRow& row : kControls) {
    void* place = Member(row.offset);
    auto* parent = row.parent != k_form ? static_cast<TWinControl*>(Member(kControls[row.parent].offset)) : this;
    const bool wrap = (row.flags & kWrap) != 0;
    switch (row.kind) {
      case Kind::Panel:
        new (place) TPanel(parent, row.id);
        break;
      case Kind::Pages:
        new (place) TPageControl(parent, row.id);
        break;
      case Kind::Page:
        new (place) TTabSheet(static_cast<TPageControl*>(parent), row.id);
        break;
      case Kind::Image:
        new (place) TImage(parent, row.id);
        static_cast<TImage*>(place)->SetAlign(TAlign::Left);
        static_cast<TImage*>(place)->SetPicture(picture);
        break;
      case Kind::Label:
        new (place) TLabel(parent, row.id, row.text, wrap, (row.flags & kBold) != 0);
        break;
      case Kind::Memo:
        new (place) TMemo(parent, row.id);
        break;
      case Kind::Edit:
        new (place) TEdit(parent, row.id, (row.flags & kMasked) != 0);
        break;
      case Kind::Button:
        new (place) TButton(parent, row.id, row.text);
        break;
      case Kind::CheckBox:
        new (place) TCheckBox(parent, row.id, row.text, (row.flags & kChecked) != 0, wrap);
        break;
      case Kind::Progress:
        new (place) TProgressBar(parent, row.id);
        break;
    }
    if (row.flags & kOnTop) static_cast<TControl*>(place)->BringToFront();
  }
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
  if (!Scope.perUser && !HasMachineRights()) {
    RunRaisedWizard(false);
    return;
  }
  if (UninstallMode && !UninstallStartup()) return;
  // One setup or uninstall of a product at a time: this one waits, before it writes anything, while
  // another runs. What that run did may have changed the record, so an uninstall reads it again.
  for (Result busy; !(busy = TakeProductLock(Texts.ProgramName())).ok();) {
    if (MessageDlg(busy.error, TMsgDlgType::Warning, TMsgDlgButtons::RetryCancel) != mrRetry) {
      Application.Terminate();  // cancelled, the exit code says
      return;
    }
    if (UninstallMode && !UninstallStartup()) return;
  }
  // What a killed run of the product left is finished or undone first (an installation's by the
  // engine, once the scope is chosen): the record may change.
  if (UninstallMode && RecoverUnfinishedRun(Texts.ProgramName(), Scope) && !UninstallStartup()) return;
  // The uninstaller's places are known now: the log opens, unless it lies among them.
  if (UninstallMode) {
    const Result log = OpenInstallLogOutside(Scope, record_.installRoot, record_.startMenuFolder, record_.appDataFolder);
    if (!log.ok()) Stop(log.error, kExitBadCommandLine);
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
  if (Texts.Text[InstallTexts::kArchitecture] == "x64") {
    Scope.view = KEY_WOW64_64KEY;
    if (GetSystemWow64DirectoryW(nullptr, 0) == 0) {
      Stop(UiText(needs_64bit), kExitNoPackage);
      return false;
    }
  }
  needsPassword_ = ReadArchiveHeader(SetupFile, InstallInfo, header_) && header_.Encrypted == 1;
  const std::string& scope = Texts.Text[InstallTexts::kScope];
  const bool choice = scope == "ask", user = scope == "user";
  const bool ask = choice && !(Switches.allUsers || Switches.currentUser || Switches.raised);
  Scope.perUser = ask ? !HasMachineRights() : choice ? Switches.currentUser : user;
  if (!choice && (user ? Switches.allUsers : Switches.currentUser)) {
    Stop(UiText(scope_fixed), kExitBadCommandLine);
    return false;
  }
  const Result programFiles = GetProgramFilesDir(Scope);
  if (!programFiles.ok()) {
    Stop(FormatText(no_program_files, programFiles.error), kExitFailed);
    return false;
  }
  InstallRoot = programFiles.value;
  allusers.SetVisible(ask);
  allusers.SetChecked(!Scope.perUser);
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
  const Result read = record_.Read(Scope, Switches.mainExe);
  Texts.MainExe() = record_.mainExe;
  Texts.ProgramName() = record_.programName;
  Texts.StartMenuFolder() = record_.startMenuFolder;
  Texts.AppDataFolder() = record_.appDataFolder;
  InstallRoot = record_.installRoot;
  if (!read.ok()) {
    Stop(FormatText(record_unreadable, read.error), kExitNoPackage);
  } else if (!record_.Exists()) {
    Stop(UiText(record_missing), kExitNoPackage);
  } else if (!Switches.product.empty() && !record_.IsOf(Switches.product)) {
    Stop(FormatText(record_other_product, record_.mainExe, record_.programName, Switches.product), kExitOtherProduct);
  } else {
    return true;
  }
  return false;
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
  earlier_ = EarlierInstallation(Scope, Texts);
  installpath.SetText(Switches.hasFolder        ? Switches.folder
                      : earlier_.IsOf(Texts.ProgramName()) ? earlier_.installRoot
                                                 : RemoveBackslash(InstallRoot) + Texts.DefaultSubdir());
  ShowNameTexts();
}

void Tmainform::SetNameTexts(const std::string& name) {
  if (UninstallMode) {
    SetNameText(welcometitle, uninstall_welcome_title, name);
    SetNameText(welcomelabel, uninstall_welcome_text, name);
    SetNameText(clicknext1, click_next_uninstall, name);
    uninstallfinishlabel.SetText(FormatText(incomplete_ ? uninstall_incomplete_text : uninstall_finish_text, name) +
                                 finishNote_);
    return;
  }
  SetNameText(welcometitle, welcome_title, name);
  SetNameText(welcomelabel, welcome_text, name + " " + Texts.Version());
  SetNameText(installpathlabel, destination_text, name);
  SetNameText(clicknext2, click_next_install, name);
  SetNameText(installinglabel, installing_text, name);
  finishlabel.SetText(FormatText(finish_text, name) + finishNote_);
  SetNameText(launch, run_program, name);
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
  while (fits > 0 && launch.TextCut()) SetNameText(launch, run_program, shortened(--fits));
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

// The table's sizes, scaled; a button is wider where its text needs more (its text is set once,
// but the fonts change with the DPI). The layout places the controls.
void Tmainform::SetFixedSizes() {
  for (const ControlRow& row : kControls) {
    if (row.width == 0 && row.height == 0) continue;
    auto* control = static_cast<TControl*>(Member(row.offset));
    int width = row.width != 0 ? Scale(row.width) : control->Width();
    if (row.kind == Kind::Button) width = std::max(width, static_cast<TButton*>(control)->NeededWidth());
    control->SetBounds(control->Left(), control->Top(), width, row.height != 0 ? Scale(row.height) : control->Height());
  }
  note.SetBounds(Scale(166), Scale(200), 0, 0);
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

// Gives the focus to what the page needs first: the agreement box, the password or the
// destination box, or else Next, Finish or Cancel, whichever can take it.
void Tmainform::FocusPage() {
  TTabSheet* page = pages.ActivePage();
  TControl* first = page == &licensepage    ? static_cast<TControl*>(&agree)
                    : page == &passwordpage ? static_cast<TControl*>(&password)
                    : page == &destinationpage ? static_cast<TControl*>(&installpath)
                                               : nullptr;
  for (TControl* control : {first, static_cast<TControl*>(&next), static_cast<TControl*>(&finish),
                            static_cast<TControl*>(&cancel)}) {
    if (control != nullptr && control->CanFocus()) {
      control->SetFocus();
      return;
    }
  }
}

// Each test sees the page the one before left, so one click moves exactly one page.
void Tmainform::NextClick() {
  if (pages.ActivePage() == &destinationpage) {
    // The folder is made a full, normalised path before anything is written; one that cannot be
    // used keeps the page, with the reason.
    std::string folder;
    const FolderProblem problem = ChooseInstallFolder(installpath.Text(), folder);
    // The log, asked for on the command line, opens now that the destination is known, unless it
    // lies there or among the other places the run writes: the page stays, and another folder
    // may be chosen.
    const std::string refused =
        problem != FolderProblem::None
            ? FolderProblemText(problem)
            : OpenInstallLogOutside(Scope, folder, Texts.StartMenuFolder(), Texts.AppDataFolder()).error;
    if (!refused.empty()) {
      MessageDlg(refused, TMsgDlgType::Error, TMsgDlgButtons::Ok);
      installpath.SetFocus();
      return;
    }
    installpath.SetText(folder);
    // Another product's record of a main program of the same name is taken over, and an older
    // version installed over a newer one, only when asked.
    const Result question = RecordQuestion(Texts, earlier_, Switches.allowDowngrade);
    if (!question.ok() &&
        MessageDlg(FormatText(install_anyway, question.error), TMsgDlgType::Warning, TMsgDlgButtons::YesNo) != mrYes)
      return;
    pages.SetActivePage(&installingpage);
    next.SetEnabled(false);
    back.SetEnabled(false);
    FormResize();
    StartEngine();
  }
  if (pages.ActivePage() == &passwordpage) {
    if (!AcceptPassword()) return;
    pages.SetActivePage(&destinationpage);
    FormResize();
  }
  if (pages.ActivePage() == &licensepage) {
    ShowAfterLicence();
    FormResize();
  }
  if (pages.ActivePage() == &welcomepage) {
    if (UninstallMode) {
      RunUninstall();
      return;
    }
    // The scope chosen: for all users, the wizard goes on with administrator rights; a new choice
    // brings its own default folder.
    if (const bool allUsers = allusers.Checked(); allUsers == Scope.perUser) {
      if (allUsers && !HasMachineRights()) {
        if (RunRaisedWizard(true)) FocusPage();
        return;
      }
      Scope.perUser = !allUsers;
      InstallRoot = GetProgramFilesDir(Scope).value;
      FormShow();  // the destination of the new choice
    }
    back.SetEnabled(true);
    if (InstallInfo.ShowLicense != 0) {
      pages.SetActivePage(&licensepage);
      if (!agree.Checked()) next.SetEnabled(false);
    } else {
      ShowAfterLicence();
    }
    FormResize();
  }
  FocusPage();
}

// Removes the installation on the UI thread while the welcome page stays on screen. When nothing
// could be removed the page stays, and Next may be clicked again.
void Tmainform::RunUninstall() {
  const RemovalOutcome outcome = RemoveInstallation(Scope, record_, *this);
  RemovesUninstaller = outcome.removeUninstaller;
  if (outcome.status == RemovalStatus::Cancelled) {
    Close();  // the exit code says cancelled
    return;
  }
  if (outcome.status == RemovalStatus::Refused || outcome.status == RemovalStatus::ListUnreadable) {
    Fail(outcome.message, kExitFailed);
    return;
  }
  Sleep(100);

  // Files left behind are named on the finish page, and the run ends as failed.
  incomplete_ = outcome.status == RemovalStatus::Incomplete;
  if (incomplete_) {
    LogLine({"Error: ", outcome.message});
    AddNote(outcome.message);
    uninstallfinishtitle.SetText(UiText(uninstall_incomplete_title));
  } else if (outcome.folderKept) {
    AddNote(KeptFolderText(record_));
  }
  ShowLastPage(&uninstallfinishpage, outcome.restartNeeded);
  if (incomplete_) Application.ExitCode = kExitFailed;
}

void Tmainform::ShowLastPage(TTabSheet* page, bool restartNeeded) {
  Application.ExitCode = restartNeeded ? kExitRestartNeeded : kExitSuccess;
  if (restartNeeded) AddNote(UiText(restart_needed));
  if (!finishNote_.empty()) ShowNameTexts();
  pages.SetActivePage(page);
  FormResize();
  back.SetEnabled(false);
  next.SetVisible(false);
  cancel.SetEnabled(false);
  FocusPage();
}

void Tmainform::BackClick() {
  if (pages.ActivePage() == &licensepage) {
    next.SetEnabled(true);
    back.SetEnabled(false);
    pages.SetActivePage(&welcomepage);
  }
  // The page before the destination, and before the password page, is the licence when there is
  // one, else the welcome page.
  TTabSheet* from = pages.ActivePage();
  if (from == &destinationpage && needsPassword_) {
    pages.SetActivePage(&passwordpage);
    FocusPage();
    return;
  }
  if (from == &destinationpage || from == &passwordpage) {
    next.SetEnabled(true);
    if (InstallInfo.ShowLicense != 0) {
      pages.SetActivePage(&licensepage);
      next.SetEnabled(agree.Checked());
    } else {
      pages.SetActivePage(&welcomepage);
      back.SetEnabled(false);
    }
  }
  FocusPage();
}

void Tmainform::ShowAfterLicence() {
  pages.SetActivePage(needsPassword_ ? &passwordpage : &destinationpage);
  passwordChange();
}

void Tmainform::passwordChange() {
  if (pages.ActivePage() == &passwordpage) next.SetEnabled(!password.Text().empty());
}

bool Tmainform::AcceptPassword() {
  std::string typed = password.Text();
  const bool accepted = KeyPackagePassword(header_, typed, cipher_);
  SecureZeroMemory(typed.data(), typed.size());
  if (accepted) return true;
  MessageDlg(UiText(wrong_password), TMsgDlgType::Error, TMsgDlgButtons::Ok);
  password.SetText("");
  password.SetFocus();
  return false;
}

void Tmainform::agreeClick() { next.SetEnabled(agree.Checked()); }

// Create suspended, Prepare, set InstallDir, resume. A package the engine
// cannot read is reported and ends the program instead of starting a run without a directory.
void Tmainform::StartEngine() {
  Engine = new tinstallengine(InstallInfo, Texts, this, Scope);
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
  ShowLastPage(&finishpage, Engine->RestartNeeded);
}

void Tmainform::AddNote(std::string_view text) { finishNote_.append("\r\n\r\n").append(text); }

// The buttons' identifiers are the answers.
InUseAnswer Tmainform::AskInUse(const std::string& holders) {
  return InUseAnswer(MessageDlg(FormatText(files_in_use, holders), TMsgDlgType::Warning, TMsgDlgButtons::CancelTryContinue));
}

void Tmainform::finishClick() {
  if (!UninstallMode) {
    // Both open what the edit box names now, whether or not the file exists.
    const std::string folder = AddBackslash(installpath.Text());
    if (launch.Checked()) RunFile(folder + Texts.MainExe());
    if (readme.Checked()) RunFile(folder + "readme.txt");
  }
  Close();
}

// The folder chooser opens at InstallRoot, never at the typed text; OK replaces both.
void Tmainform::changeClick() {
  dir->directory.SetPath(InstallRoot);
  if (dir->ShowModal() != mrOk) return;
  InstallRoot = dir->directory.SelectedPath();
  installpath.SetText(RemoveBackslash(InstallRoot) + Texts.DefaultSubdir());
}

// ---------------------------------------------------------------------------------------------
// Layout: every rule in order; a wrapping label's height follows as soon as its width is set.
// Lengths are those of the 96-DPI design, scaled to the window's DPI. Nothing is cut: a first text
// starts below its page's title however many lines the title takes, and a bottom line that would
// run out of its page rises to 16 pixels above the page's bottom edge.

namespace {

int Below(const TControl& control, int gap) { return control.Top() + control.Height() + gap; }

// The two are called once for each rule: kept out of line, each rule is one short call.

// Moves control to left, top, its size kept.
[[gnu::noinline]] void MoveTo(TControl& control, int left, int top) {
  control.SetBounds(left, top, control.Width(), control.Height());
}

// Places control at left, top with width; a label measures its own height (and, when it does not
// wrap, its width).
[[gnu::noinline]] void PlaceAt(TControl& control, int left, int top, int width) {
  control.SetBounds(left, top, width, control.Height());
}

}  // namespace

void Tmainform::FormResize() {
  const int s6 = Scale(6), s8 = Scale(8), s16 = Scale(16), s24 = Scale(24), s32 = Scale(32), s64 = Scale(64);
  // A page's title at the top of the text column from left, and its first text below the title,
  // at least 64 pixels down, as wide as the column; a title that does not wrap is as wide as its text.
  const auto titleAndText = [&](const TTabSheet& page, TLabel& title, TLabel& text, int left) {
    PlaceAt(title, left, s16, page.Width() - left - s16);
    PlaceAt(text, left, std::max(s64, Below(title, s16)), page.Width() - left - s16);
  };
  // The bottom line of a page at top, or higher where it would run out of the page.
  const auto bottomLine = [&](TControl& line, const TTabSheet& page, int top) {
    line.SetTop(top + line.Height() > page.Height() ? page.Height() - line.Height() - s16 : top);
  };

  pages.SetBounds(s6, Scale(5), mainback.Width() - Scale(12), mainback.Height() - cancel.Height() - Scale(17));
  const int buttonTop = pages.Top() + pages.Height() + s6;
  MoveTo(cancel, mainback.Width() - cancel.Width() - s6, buttonTop);
  MoveTo(next, cancel.Left() - next.Width() - s6, buttonTop);
  MoveTo(back, next.Left() - back.Width(), buttonTop);
  MoveTo(finish, next.Left(), buttonTop);

  // The text column of every page but the licence's starts beside the picture.
  const int left = Image1.Left() + Image1.Width() + s16;
  titleAndText(welcomepage, welcometitle, welcomelabel, left);
  PlaceAt(closeall, left, Below(welcomelabel, s32), welcometitle.Width());
  PlaceAt(allusers, left, Below(closeall, s16), welcometitle.Width());
  PlaceAt(clicknext1, left, clicknext1.Top(), welcometitle.Width());
  clicknext1.SetTop(welcomepage.Height() - clicknext1.Height() - s16);

  MoveTo(licensetitle, s16, s16);
  MoveTo(licenselabel, s16, Below(licensetitle, s16));
  // The agreement is as wide as the licence, one line of 18 pixels high or, when its text needs
  // more, as many lines as it needs; the licence takes the height that is left.
  const int licenseWidth = licensepage.Width() - s16 - s16;
  agree.SetBounds(s16, 0, licenseWidth, Scale(18));
  const int licenseTop = Below(licenselabel, s8);
  license.SetBounds(s16, licenseTop, licenseWidth, licensepage.Height() - licenseTop - agree.Height() - s32);
  MoveTo(agree, s16, Below(license, s16));

  titleAndText(destinationpage, destinationtitle, installpathlabel, left);
  PlaceAt(installpath, left, Below(installpathlabel, s8), destinationpage.Width() - left - change.Width() - s24);
  MoveTo(change, left + installpath.Width() + s8, installpath.Top());
  PlaceAt(clicknext2, left, clicknext2.Top(), installpathlabel.Width());
  bottomLine(clicknext2, destinationpage, clicknext1.Top());

  MoveTo(passwordtitle, left, s16);
  PlaceAt(passwordlabel, left, installpathlabel.Top(), passwordpage.Width() - left - s16);
  PlaceAt(password, left, Below(passwordlabel, s8), installpath.Width());

  MoveTo(installingtitle, left, s16);
  PlaceAt(installinglabel, left, installpathlabel.Top(), installingpage.Width() - left - s16);
  PlaceAt(installprogress, left, Below(installinglabel, s8), installingpage.Width() - left - s16);

  // The check boxes are indented and end where the text column ends.
  titleAndText(finishpage, finishtitle, finishlabel, left);
  PlaceAt(launch, left + s24, Below(finishlabel, s32), finishlabel.Width() - s24);
  PlaceAt(readme, launch.Left(), launch.Top() + s32, launch.Width());
  PlaceAt(clickfinish, left, clickfinish.Top(), finishlabel.Width());
  bottomLine(clickfinish, finishpage, clicknext1.Top());

  titleAndText(uninstallfinishpage, uninstallfinishtitle, uninstallfinishlabel, left);
  PlaceAt(clickfinish2, left, clickfinish2.Top(), uninstallfinishlabel.Width());
  clickfinish2.SetTop(uninstallfinishpage.Height() - clickfinish2.Height() - s16);
}

}  // namespace kestrin
