// The wizard's pages. Each page is one section below: its controls (rows of the control table),
// its layout, its texts that carry the product's name, what entering it does and what Next checks
// before leaving it. The page table at the end ties them together; the form (mainunit.cpp) walks it.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "helpers/shell_actions.h"
#include "run/exit_codes.h"
#include "wizard/choosedir.h"
#include "wizard/mainunit.h"
#include "wizard/side_picture.h"

namespace kestrin {

namespace {

// ---------------------------------------------------------------------------------------------
// The control table

// What a control's constructor is given: a label or a check box wraps its text; a label is bold;
// an edit box masks what is typed; a check box starts checked. A control on top is put above the
// siblings made before it.
enum : uint8_t { kWrap = 1, kBold = 2, kMasked = 4, kChecked = 8, kOnTop = 16 };

// The controls in the order they are made, page by page: the member, its parent (form: the form
// itself), first text, flags, and the size in the 96-DPI design where no layout rule sets it (0
// where one does). What a control is, the member's type says (mainunit.h).
// X(name, parent, text, flags, width, height)
#define KESTRIN_FORM_CONTROLS(X) \
  X(mainback, form, kNoText, 0, 0, 0) \
  X(pages, mainback, kNoText, 0, 0, 0)

#define KESTRIN_WELCOME_CONTROLS(X) \
  X(welcomepage, pages, kNoText, 0, 0, 0) \
  X(Image3, welcomepage, kNoText, 0, 150, 0) \
  X(welcometitle, welcomepage, kNoText, kWrap | kBold, 0, 0) \
  X(welcomelabel, welcomepage, kNoText, kWrap, 0, 0) \
  X(closeall, welcomepage, close_others, kWrap, 0, 0) \
  X(clicknext1, welcomepage, click_next, kWrap, 0, 0) \
  X(note, welcomepage, kNoText, 0, 0, 0) \
  /* Shown when the package lets the user choose the scope (install_place.h). */ \
  X(allusers, welcomepage, all_users, kWrap, 0, 18)

#define KESTRIN_LICENCE_CONTROLS(X) \
  X(licensepage, pages, kNoText, 0, 0, 0) \
  X(licensetitle, licensepage, license_title, kBold, 0, 0) \
  X(licenselabel, licensepage, license_text, 0, 0, 0) \
  X(license, licensepage, kNoText, 0, 0, 0) \
  X(agree, licensepage, license_agree, kWrap, 0, 0)

#define KESTRIN_PASSWORD_CONTROLS(X) \
  X(passwordpage, pages, kNoText, 0, 0, 0) \
  X(Image6, passwordpage, kNoText, 0, 150, 0) \
  X(passwordtitle, passwordpage, password_title, kBold, 0, 0) \
  X(passwordlabel, passwordpage, password_text, kWrap, 0, 0) \
  X(password, passwordpage, kNoText, kMasked, 0, 21)

#define KESTRIN_DESTINATION_CONTROLS(X) \
  X(destinationpage, pages, kNoText, 0, 0, 0) \
  X(Image4, destinationpage, kNoText, 0, 150, 0) \
  X(destinationtitle, destinationpage, destination_title, kBold, 0, 0) \
  X(installpathlabel, destinationpage, kNoText, kWrap, 0, 0) \
  X(installpath, destinationpage, kNoText, 0, 0, 21) \
  X(change, destinationpage, button_change, 0, 65, 22) \
  X(clicknext2, destinationpage, kNoText, kWrap, 0, 0)

#define KESTRIN_INSTALLING_CONTROLS(X) \
  X(installingpage, pages, kNoText, 0, 0, 0) \
  X(Image1, installingpage, kNoText, 0, 150, 0) \
  X(installingtitle, installingpage, installing_title, kBold, 0, 0) \
  X(installinglabel, installingpage, kNoText, kWrap, 0, 0) \
  X(installprogress, installingpage, kNoText, 0, 0, 25)

#define KESTRIN_FINISH_CONTROLS(X) \
  X(finishpage, pages, kNoText, 0, 0, 0) \
  X(Image2, finishpage, kNoText, 0, 150, 0) \
  X(finishtitle, finishpage, finish_title, kBold, 0, 0) \
  X(finishlabel, finishpage, kNoText, kWrap, 0, 0) \
  X(launch, finishpage, kNoText, kChecked, 0, 18) \
  X(readme, finishpage, view_readme, 0, 0, 18) \
  X(clickfinish, finishpage, click_finish, kWrap, 0, 0)

#define KESTRIN_UNINSTALL_FINISH_CONTROLS(X) \
  X(uninstallfinishpage, pages, kNoText, 0, 0, 0) \
  X(Image5, uninstallfinishpage, kNoText, 0, 150, 0) \
  X(uninstallfinishtitle, uninstallfinishpage, uninstall_finish_title, kBold, 0, 0) \
  X(uninstallfinishlabel, uninstallfinishpage, kNoText, kWrap, 0, 0) \
  X(clickfinish2, uninstallfinishpage, click_finish, kWrap, 0, 0)

// Stacking from the bottom: pages, finish, back, next, cancel; next covers finish.
#define KESTRIN_BUTTON_CONTROLS(X) \
  X(finish, mainback, button_finish, kOnTop, 81, 26) \
  X(back, mainback, button_back, kOnTop, 81, 26) \
  X(next, mainback, button_next, kOnTop, 81, 26) \
  X(cancel, mainback, button_cancel, kOnTop, 81, 26)

#define KESTRIN_CONTROLS(X) \
  KESTRIN_FORM_CONTROLS(X) \
  KESTRIN_WELCOME_CONTROLS(X) \
  KESTRIN_LICENCE_CONTROLS(X) \
  KESTRIN_PASSWORD_CONTROLS(X) \
  KESTRIN_DESTINATION_CONTROLS(X) \
  KESTRIN_INSTALLING_CONTROLS(X) \
  KESTRIN_FINISH_CONTROLS(X) \
  KESTRIN_UNINSTALL_FINISH_CONTROLS(X) \
  KESTRIN_BUTTON_CONTROLS(X)

// A control's place in kControls, which is its place among the form's controls (TForm::Controls).
enum ControlIndex : uint8_t {
#define KESTRIN_INDEX(name, parent, text, flags, width, height) k_##name,
  KESTRIN_CONTROLS(KESTRIN_INDEX)
#undef KESTRIN_INDEX
  k_form = 255
};

enum class Kind : uint8_t { Panel, Pages, Page, Image, Label, Memo, Edit, Button, CheckBox, Progress };

template <class T>
using Member = T Tmainform::*;

// One control of the form: the member, its kind (chosen by the member's type, so that the two
// cannot disagree), its name's window identifier, the place of its parent's row, its first text,
// its flags and its fixed size.
struct ControlRow {
  Kind kind;
  union {
    Member<TPanel> panel;
    Member<TPageControl> pageControl;
    Member<TTabSheet> page;
    Member<TImage> image;
    Member<TLabel> label;
    Member<TMemo> memo;
    Member<TEdit> edit;
    Member<TButton> button;
    Member<TCheckBox> checkBox;
    Member<TProgressBar> progress;
  };
  uint16_t id = 0;
  ControlIndex parent = k_form;
  int8_t text = kNoText;
  uint8_t flags = 0, width = 0, height = 0;

  constexpr ControlRow(Member<TPanel> m) : kind(Kind::Panel), panel(m) {}
  constexpr ControlRow(Member<TPageControl> m) : kind(Kind::Pages), pageControl(m) {}
  constexpr ControlRow(Member<TTabSheet> m) : kind(Kind::Page), page(m) {}
  constexpr ControlRow(Member<TImage> m) : kind(Kind::Image), image(m) {}
  constexpr ControlRow(Member<TLabel> m) : kind(Kind::Label), label(m) {}
  constexpr ControlRow(Member<TMemo> m) : kind(Kind::Memo), memo(m) {}
  constexpr ControlRow(Member<TEdit> m) : kind(Kind::Edit), edit(m) {}
  constexpr ControlRow(Member<TButton> m) : kind(Kind::Button), button(m) {}
  constexpr ControlRow(Member<TCheckBox> m) : kind(Kind::CheckBox), checkBox(m) {}
  constexpr ControlRow(Member<TProgressBar> m) : kind(Kind::Progress), progress(m) {}
};

constexpr ControlRow Row(ControlRow row, const char* name, ControlIndex parent, int text, uint8_t flags, uint8_t width,
                         uint8_t height) {
  row.id = uint16_t(ControlId(name));
  row.parent = parent;
  row.text = int8_t(text);
  row.flags = flags;
  row.width = width;
  row.height = height;
  return row;
}

constexpr ControlRow kControls[] = {
#define KESTRIN_ROW(name, parent, text, flags, width, height) \
  Row(&Tmainform::name, #name, k_##parent, text, flags, width, height),
    KESTRIN_CONTROLS(KESTRIN_ROW)
#undef KESTRIN_ROW
};

// A program driving the wizard finds each control by its identifier: no two may share one.
constexpr bool IdentifiersDiffer() {
  for (const ControlRow& a : kControls)
    for (const ControlRow& b : kControls)
      if (&a != &b && a.id == b.id) return false;
  return true;
}
static_assert(IdentifiersDiffer(), "two controls' names hash to the same window identifier: rename one");

// ---------------------------------------------------------------------------------------------
// Layout helpers shared by the pages: every rule in order; a wrapping label's height follows as
// soon as its width is set. Lengths are those of the 96-DPI design, scaled to the window's DPI.
// Nothing is cut: a first text starts below its page's title however many lines the title takes,
// and a bottom line that would run out of its page rises to 16 pixels above the page's bottom edge.

int Below(const TControl& control, int gap) { return control.Top() + control.Height() + gap; }

// The helpers are called once for each rule: kept out of line, each rule is one short call.

// Moves control to left, top, its size kept.
[[gnu::noinline]] void MoveTo(TControl& control, int left, int top) {
  control.SetBounds(left, top, control.Width(), control.Height());
}

// Places control at left, top with width; a label measures its own height (and, when it does not
// wrap, its width).
[[gnu::noinline]] void PlaceAt(TControl& control, int left, int top, int width) {
  control.SetBounds(left, top, width, control.Height());
}

// A page's title at the top of the text column from left, and its first text below the title, at
// least 64 pixels down, as wide as the column; a title that does not wrap is as wide as its text.
[[gnu::noinline]] void TitleAndText(const TTabSheet& page, TLabel& title, TLabel& text, int left) {
  const TForm& form = *page.Form();
  PlaceAt(title, left, form.Scale(16), page.Width() - left - form.Scale(16));
  PlaceAt(text, left, std::max(form.Scale(64), Below(title, form.Scale(16))), page.Width() - left - form.Scale(16));
}

// The bottom line of a page at top, or higher where it would run out of the page.
[[gnu::noinline]] void BottomLine(TControl& line, const TTabSheet& page, int top) {
  line.SetTop(top + line.Height() > page.Height() ? page.Height() - line.Height() - page.Form()->Scale(16) : top);
}

// Sets the text of control to the text id with the name in it.
void SetNameText(TControl& control, TextId id, const std::string& name) { control.SetText(FormatText(id, name)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The controls

void Tmainform::MakeControls() {
  // The side picture (side_picture.h); without it the pictures stay empty. It is
  // drawn scaled smoothly to the picture's size at the window's DPI.
  HBITMAP picture = LoadSidePicture();
  for (const ControlRow& row : kControls) {
    // The form's controls are those of the rows before, in the table's order.
    auto* parent = row.parent != k_form ? static_cast<TWinControl*>(Controls()[row.parent]) : this;
    const bool wrap = (row.flags & kWrap) != 0;
    TControl* control = nullptr;
    switch (row.kind) {
      case Kind::Panel:
        control = new (&(this->*row.panel)) TPanel(parent, row.id);
        break;
      case Kind::Pages:
        control = new (&(this->*row.pageControl)) TPageControl(parent, row.id);
        break;
      case Kind::Page:
        control = new (&(this->*row.page)) TTabSheet(static_cast<TPageControl*>(parent), row.id);
        break;
      case Kind::Image: {
        auto* image = new (&(this->*row.image)) TImage(parent, row.id);
        image->SetAlign(TAlign::Left);
        image->SetPicture(picture);
        control = image;
        break;
      }
      case Kind::Label:
        control = new (&(this->*row.label)) TLabel(parent, row.id, row.text, wrap, (row.flags & kBold) != 0);
        break;
      case Kind::Memo:
        control = new (&(this->*row.memo)) TMemo(parent, row.id);
        break;
      case Kind::Edit:
        control = new (&(this->*row.edit)) TEdit(parent, row.id, (row.flags & kMasked) != 0);
        break;
      case Kind::Button:
        control = new (&(this->*row.button)) TButton(parent, row.id, row.text);
        break;
      case Kind::CheckBox:
        control = new (&(this->*row.checkBox)) TCheckBox(parent, row.id, row.text, (row.flags & kChecked) != 0, wrap);
        break;
      case Kind::Progress:
        control = new (&(this->*row.progress)) TProgressBar(parent, row.id);
        break;
    }
    if (row.flags & kOnTop) control->BringToFront();
  }
}

// The table's sizes, scaled; a button is wider where its text needs more (its text is set once,
// but the fonts change with the DPI). The layout places the controls.
void Tmainform::SetFixedSizes() {
  for (std::size_t i = 0; i < std::size(kControls); ++i) {
    const ControlRow& row = kControls[i];
    if (row.width == 0 && row.height == 0) continue;
    TControl* control = Controls()[i];
    int width = row.width != 0 ? Scale(row.width) : control->Width();
    if (row.kind == Kind::Button) width = std::max(width, (this->*row.button).NeededWidth());
    control->SetBounds(control->Left(), control->Top(), width, row.height != 0 ? Scale(row.height) : control->Height());
  }
  note.SetBounds(Scale(166), Scale(200), 0, 0);
}

// The form's layout: the pages above the row of buttons, then each page beside its picture.
void Tmainform::FormResize() {
  const int s6 = Scale(6);
  pages.SetBounds(s6, Scale(5), mainback.Width() - Scale(12), mainback.Height() - cancel.Height() - Scale(17));
  const int buttonTop = pages.Top() + pages.Height() + s6;
  MoveTo(cancel, mainback.Width() - cancel.Width() - s6, buttonTop);
  MoveTo(next, cancel.Left() - next.Width() - s6, buttonTop);
  MoveTo(back, next.Left() - back.Width(), buttonTop);
  MoveTo(finish, next.Left(), buttonTop);

  // The text column of every page but the licence's starts beside the picture.
  const int left = Image1.Left() + Image1.Width() + Scale(16);
  for (PageIndex index : kLayoutOrder) (this->*kPages[index].layout)(left);
}

// ---------------------------------------------------------------------------------------------
// Welcome: the product's name and version; installing, the scope check box where the package
// lets the user choose; uninstalling, Next removes the installation.

void Tmainform::LayoutWelcome(int left) {
  TitleAndText(welcomepage, welcometitle, welcomelabel, left);
  PlaceAt(closeall, left, Below(welcomelabel, Scale(32)), welcometitle.Width());
  PlaceAt(allusers, left, Below(closeall, Scale(16)), welcometitle.Width());
  PlaceAt(clicknext1, left, clicknext1.Top(), welcometitle.Width());
  clicknext1.SetTop(welcomepage.Height() - clicknext1.Height() - Scale(16));
}

void Tmainform::WelcomeTexts(const std::string& name) {
  if (UninstallMode) {
    SetNameText(welcometitle, uninstall_welcome_title, name);
    SetNameText(welcomelabel, uninstall_welcome_text, name);
    SetNameText(clicknext1, click_next_uninstall, name);
    return;
  }
  SetNameText(welcometitle, welcome_title, name);
  SetNameText(welcomelabel, welcome_text, name + " " + Run.texts.Version());
}

void Tmainform::EnterWelcome() {
  next.SetEnabled(true);
  back.SetEnabled(false);
}

bool Tmainform::LeaveWelcome() {
  if (UninstallMode) return RunUninstall();
  // The scope chosen: for all users, the wizard goes on with administrator rights; a new choice
  // brings its own default folder.
  if (const bool allUsers = allusers.Checked(); allUsers == Run.Scope().perUser) {
    Run.SetScope(allUsers);
    if (Run.NeedsRights()) {
      Run.SetScope(!allUsers);
      if (RunRaisedWizard(true)) FocusPage();
      return false;
    }
    if (!GoOn(Run.FindEarlier())) return false;
    InstallRoot = Run.ProgramsFolder();
    FormShow();  // the destination of the new choice
  }
  return true;
}

// Removes the installation on the UI thread while the welcome page stays on screen. When nothing
// could be removed the page stays, and Next may be clicked again.
bool Tmainform::RunUninstall() {
  const Outcome removed = Run.Uninstall(*this);
  if (removed.code == kExitCancelled) {
    Close();  // the exit code says cancelled
    return false;
  }
  incomplete_ = Run.Incomplete();
  if (removed.code == kExitFailed && !incomplete_) {
    Fail(removed.text, kExitFailed);
    return false;
  }
  Sleep(100);

  // Files left behind are named on the finish page, and the run ends as failed.
  if (incomplete_) {
    LogLine({"Error: ", removed.text});
    AddNote(removed.text);
    uninstallfinishtitle.SetText(UiText(uninstall_incomplete_title));
  } else if (Run.FolderKept()) {
    AddNote(KeptFolderText(Run.Record()));
  }
  restartNeeded_ = removed.code == kExitRestartNeeded;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Licence: shown when the package has one; Next waits for the agreement.

bool Tmainform::LicenceInRun() const { return !UninstallMode && Run.info.ShowLicense != 0; }

void Tmainform::LayoutLicence(int) {
  const int s8 = Scale(8), s16 = Scale(16), s32 = Scale(32);
  MoveTo(licensetitle, s16, s16);
  MoveTo(licenselabel, s16, Below(licensetitle, s16));
  // The agreement is as wide as the licence, one line of 18 pixels high or, when its text needs
  // more, as many lines as it needs; the licence takes the height that is left.
  const int licenseWidth = licensepage.Width() - s16 - s16;
  agree.SetBounds(s16, 0, licenseWidth, Scale(18));
  const int licenseTop = Below(licenselabel, s8);
  license.SetBounds(s16, licenseTop, licenseWidth, licensepage.Height() - licenseTop - agree.Height() - s32);
  MoveTo(agree, s16, Below(license, s16));
}

void Tmainform::EnterLicence() {
  back.SetEnabled(true);
  agreeClick();
}

void Tmainform::agreeClick() { next.SetEnabled(agree.Checked()); }

// ---------------------------------------------------------------------------------------------
// Password: shown for an encrypted package only, after the licence; Next waits for a password
// and checks it against the package before anything is written.

bool Tmainform::PasswordInRun() const { return Run.NeedsPassword(); }

void Tmainform::LayoutPassword(int left) {
  MoveTo(passwordtitle, left, Scale(16));
  PlaceAt(passwordlabel, left, installpathlabel.Top(), passwordpage.Width() - left - Scale(16));
  PlaceAt(password, left, Below(passwordlabel, Scale(8)), installpath.Width());
}

void Tmainform::EnterPassword() {
  back.SetEnabled(true);
  passwordChange();
}

void Tmainform::passwordChange() {
  if (pages.ActivePage() == &passwordpage) next.SetEnabled(!password.Text().empty());
}

bool Tmainform::LeavePassword() {
  std::string typed = password.Text();
  const Outcome accepted = Run.SetPassword(typed);
  if (accepted.GoOn()) return true;
  MessageDlg(accepted.text, TMsgDlgType::Error, TMsgDlgButtons::Ok);
  password.SetText("");
  password.SetFocus();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Destination: the folder to install into; Next checks it and asks before taking over another
// product's record or installing an older version over a newer one.

bool Tmainform::InstallInRun() const { return !UninstallMode; }

void Tmainform::LayoutDestination(int left) {
  TitleAndText(destinationpage, destinationtitle, installpathlabel, left);
  PlaceAt(installpath, left, Below(installpathlabel, Scale(8)), destinationpage.Width() - left - change.Width() - Scale(24));
  MoveTo(change, left + installpath.Width() + Scale(8), installpath.Top());
  PlaceAt(clicknext2, left, clicknext2.Top(), installpathlabel.Width());
  BottomLine(clicknext2, destinationpage, clicknext1.Top());
}

void Tmainform::DestinationTexts(const std::string& name) {
  SetNameText(installpathlabel, destination_text, name);
  SetNameText(clicknext2, click_next_install, name);
}

void Tmainform::EnterDestination() {
  next.SetEnabled(true);
  back.SetEnabled(true);
}

bool Tmainform::LeaveDestination() {
  // A folder that cannot be used, or a log that cannot be opened outside the run's places, keeps
  // the page with the reason, and another folder may be chosen; so does No to the run's question.
  const Outcome chosen = Run.SetFolder(installpath.Text(), *this);
  if (!chosen.text.empty()) {
    MessageDlg(chosen.text, TMsgDlgType::Error, TMsgDlgButtons::Ok);
    installpath.SetFocus();
    return false;
  }
  installpath.SetText(Run.Folder());
  return chosen.GoOn();
}

// The folder chooser opens at InstallRoot, never at the typed text; OK replaces both.
void Tmainform::changeClick() {
  dir->directory.SetPath(InstallRoot);
  if (dir->ShowModal() != mrOk) return;
  InstallRoot = dir->directory.SelectedPath();
  installpath.SetText(RemoveBackslash(InstallRoot) + Run.texts.DefaultSubdir());
}

// ---------------------------------------------------------------------------------------------
// Installing: the engine's progress; only Cancel can be clicked.

void Tmainform::LayoutInstalling(int left) {
  MoveTo(installingtitle, left, Scale(16));
  PlaceAt(installinglabel, left, installpathlabel.Top(), installingpage.Width() - left - Scale(16));
  PlaceAt(installprogress, left, Below(installinglabel, Scale(8)), installingpage.Width() - left - Scale(16));
}

void Tmainform::InstallingTexts(const std::string& name) { SetNameText(installinglabel, installing_text, name); }

void Tmainform::EnterInstalling() {
  next.SetEnabled(false);
  back.SetEnabled(false);
  StartEngine();
}

// ---------------------------------------------------------------------------------------------
// Finish: installed; the program and its readme may be opened.

void Tmainform::LayoutFinish(int left) {
  const int s24 = Scale(24), s32 = Scale(32);
  // The check boxes are indented and end where the text column ends.
  TitleAndText(finishpage, finishtitle, finishlabel, left);
  PlaceAt(launch, left + s24, Below(finishlabel, s32), finishlabel.Width() - s24);
  PlaceAt(readme, launch.Left(), launch.Top() + s32, launch.Width());
  PlaceAt(clickfinish, left, clickfinish.Top(), finishlabel.Width());
  BottomLine(clickfinish, finishpage, clicknext1.Top());
}

void Tmainform::FinishTexts(const std::string& name) {
  finishlabel.SetText(FormatText(finish_text, name) + finishNote_);
  SetNameText(launch, run_program, name);
}

void Tmainform::EnterLastPage() {
  Application.ExitCode = incomplete_ ? kExitFailed : restartNeeded_ ? kExitRestartNeeded : kExitSuccess;
  if (restartNeeded_) AddNote(UiText(restart_needed));
  if (!finishNote_.empty()) ShowNameTexts();
  back.SetEnabled(false);
  next.SetVisible(false);
  cancel.SetEnabled(false);
}

void Tmainform::AddNote(std::string_view text) { finishNote_.append("\r\n\r\n").append(text); }

void Tmainform::finishClick() {
  if (!UninstallMode) {
    // Both open what the edit box names now, whether or not the file exists.
    const std::string folder = AddBackslash(installpath.Text());
    if (launch.Checked()) RunFile(folder + Run.texts.MainExe());
    if (readme.Checked()) RunFile(folder + "readme.txt");
  }
  Close();
}

// ---------------------------------------------------------------------------------------------
// Uninstall finish: removed, or what was kept or left.

bool Tmainform::UninstallInRun() const { return UninstallMode; }

void Tmainform::LayoutUninstallFinish(int left) {
  TitleAndText(uninstallfinishpage, uninstallfinishtitle, uninstallfinishlabel, left);
  PlaceAt(clickfinish2, left, clickfinish2.Top(), uninstallfinishlabel.Width());
  clickfinish2.SetTop(uninstallfinishpage.Height() - clickfinish2.Height() - Scale(16));
}

void Tmainform::UninstallFinishTexts(const std::string& name) {
  uninstallfinishlabel.SetText(FormatText(incomplete_ ? uninstall_incomplete_text : uninstall_finish_text, name) +
                               finishNote_);
}

// ---------------------------------------------------------------------------------------------
// The page table

const Tmainform::Page Tmainform::kPages[kPageCount] = {
    {&Tmainform::welcomepage, nullptr, kNoFocus, &Tmainform::LayoutWelcome, &Tmainform::WelcomeTexts,
     &Tmainform::EnterWelcome, &Tmainform::LeaveWelcome},
    {&Tmainform::licensepage, &Tmainform::LicenceInRun, k_agree, &Tmainform::LayoutLicence, nullptr,
     &Tmainform::EnterLicence, nullptr},
    {&Tmainform::passwordpage, &Tmainform::PasswordInRun, k_password, &Tmainform::LayoutPassword, nullptr,
     &Tmainform::EnterPassword, &Tmainform::LeavePassword},
    {&Tmainform::destinationpage, &Tmainform::InstallInRun, k_installpath, &Tmainform::LayoutDestination,
     &Tmainform::DestinationTexts, &Tmainform::EnterDestination, &Tmainform::LeaveDestination},
    {&Tmainform::installingpage, &Tmainform::InstallInRun, kNoFocus, &Tmainform::LayoutInstalling,
     &Tmainform::InstallingTexts, &Tmainform::EnterInstalling, nullptr},
    {&Tmainform::finishpage, &Tmainform::InstallInRun, kNoFocus, &Tmainform::LayoutFinish, &Tmainform::FinishTexts,
     &Tmainform::EnterLastPage, nullptr},
    {&Tmainform::uninstallfinishpage, &Tmainform::UninstallInRun, kNoFocus, &Tmainform::LayoutUninstallFinish,
     &Tmainform::UninstallFinishTexts, &Tmainform::EnterLastPage, nullptr},
};

const Tmainform::PageIndex Tmainform::kLayoutOrder[kPageCount] = {
    kWelcome, kLicence, kDestination, kPassword, kInstalling, kFinish, kUninstallFinish};

}  // namespace kestrin
