// The main form of the setup program: seven pages (welcome, licence, password, destination,
// installing, finish, uninstall finish) above a row of four buttons. Each page, its controls, its
// layout, its texts and what entering and leaving it do, is one section of wizard/pages.cpp; the
// form walks the pages' table. In install mode it loads the package
// settings appended to the program's own file, walks the user through the pages, starts the
// install engine and shows its progress and outcome. Started with "-ui <main exe>" it reads that
// program's installation record and, on Next, removes the installation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/install_engine.h"
#include "helpers/setup_switches.h"
#include "package/file_access.h"
#include "package/package_text.h"
#include "package/ui_texts.h"
#include "package/records.h"
#include "platform/forms.h"
#include "run/setup_run.h"

namespace kestrin {

// What the wizard knows before its windows are made, in the language they are made in: the run it
// is the face of (run/setup_run.h); installing, the package read from the program's own file and
// the language chosen; uninstalling, the language of the installation record.
struct WizardStart {
  explicit WizardStart(const SetupSwitches& switches);
  SetupRun Run;
  Outcome Loaded;  // installing: how reading the package ended
  bool LanguageCancelled = false;  // the language dialog was cancelled
};

// The wizard answers the run's questions with its dialogs.
class Tmainform : public WizardStart, public TForm, public InstallHost, public RunQuestions {
 public:
  explicit Tmainform(const SetupSwitches& switches);

  bool UninstallMode = false;
  std::string InstallRoot;  // folder below which DefaultSubdir is appended

  // The controls, made by the constructor from one table (kControls in pages.cpp) in its order,
  // which is the order of the keyboard's tab stops. Each is the one member of a union, so that no
  // constructor call of its own is compiled for it: the table's row names the member, and the
  // member's type, declared here, says what the constructor makes. The form lives until the
  // program ends, and the controls with it: no destructor of theirs is ever run.
  union { TPanel mainback; };
  union { TPageControl pages; };

  union { TTabSheet welcomepage; };
  union { TImage Image3; };
  union { TLabel welcometitle; };
  union { TLabel welcomelabel; };
  union { TLabel closeall; };
  union { TLabel clicknext1; };
  union { TLabel note; };
  union { TCheckBox allusers; };

  union { TTabSheet licensepage; };
  union { TLabel licensetitle; };
  union { TLabel licenselabel; };
  union { TMemo license; };
  union { TCheckBox agree; };

  // Shown for an encrypted package only, after the licence.
  union { TTabSheet passwordpage; };
  union { TImage Image6; };
  union { TLabel passwordtitle; };
  union { TLabel passwordlabel; };
  union { TEdit password; };

  union { TTabSheet destinationpage; };
  union { TImage Image4; };
  union { TLabel destinationtitle; };
  union { TLabel installpathlabel; };
  union { TEdit installpath; };
  union { TButton change; };
  union { TLabel clicknext2; };

  union { TTabSheet installingpage; };
  union { TImage Image1; };
  union { TLabel installingtitle; };
  union { TLabel installinglabel; };
  union { TProgressBar installprogress; };

  union { TTabSheet finishpage; };
  union { TImage Image2; };
  union { TLabel finishtitle; };
  union { TLabel finishlabel; };
  union { TCheckBox launch; };
  union { TCheckBox readme; };
  union { TLabel clickfinish; };

  union { TTabSheet uninstallfinishpage; };
  union { TImage Image5; };
  union { TLabel uninstallfinishtitle; };
  union { TLabel uninstallfinishlabel; };
  union { TLabel clickfinish2; };

  union { TButton finish; };
  union { TButton back; };
  union { TButton next; };
  union { TButton cancel; };

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormDpiChange();
  void NextClick();
  void BackClick();
  void agreeClick();
  void cancelClick();
  void finishClick();
  void changeClick();
  void pagesChange();
  void passwordChange();

  // The engine's two calls, on the UI thread.
  void SetProgress(int32_t position) override;
  void InstallDone() override;
  // Files in use, before installing or uninstalling: Cancel, Try Again or Continue (close them).
  InUseAnswer AskInUse(const std::string& holders) override;
  // Taking over another product's record, or a downgrade: Yes or No. Another run: Retry or Cancel.
  bool InstallAnyway(const std::string& question) override;
  bool RetryLock(const std::string& message) override;
  // Closing the window while the engine runs asks the Cancel question instead.
  bool CloseQuery() override;

 private:
  // False when it has stopped the program.
  bool InstallStartup();
  // Runs the wizard again with administrator rights and ends with its exit code (RunRaised); true
  // when the user refused the rights for all users chosen on the welcome page, and the program goes on.
  bool RunRaisedWizard(bool chosen);
  void StartEngine();
  // Goes on when outcome says so; else shows its text and ends the program with its code (false).
  bool GoOn(const Outcome& outcome);
  // The pages in the order Next walks them. A page that is not part of this run (the licence
  // without one, the password page of a package without a password, the install pages when
  // uninstalling) is stepped over.
  enum PageIndex : uint8_t { kWelcome, kLicence, kPassword, kDestination, kInstalling, kFinish, kUninstallFinish, kPageCount };
  // One page: its sheet; whether this run shows it (null: always); the place in kControls of the
  // control that takes the focus first on it (kNoFocus: Next, Finish or Cancel); and what it does,
  // null where it does nothing: lays out its controls beside the picture's column, which starts at
  // left; sets its texts that carry the product's name; sets the buttons and starts what the page
  // shows when it is shown; checks Next before the wizard leaves it, false keeping the page.
  struct Page {
    TTabSheet Tmainform::*sheet;
    bool (Tmainform::*inRun)() const;
    uint8_t first;
    void (Tmainform::*layout)(int left);
    void (Tmainform::*texts)(const std::string& name);
    void (Tmainform::*enter)();
    bool (Tmainform::*leave)();
  };
  static constexpr uint8_t kNoFocus = 255;
  static const Page kPages[kPageCount];
  // The order in which FormResize lays the pages out: the password and installing pages line
  // their first text up with the destination page's, and the destination and finish pages their
  // bottom line with the welcome page's.
  static const PageIndex kLayoutOrder[kPageCount];

  PageIndex ActivePage() const;
  // The page step pages away (1: the next, -1: the one before) that this run shows.
  PageIndex Neighbour(PageIndex from, int step) const;
  // Shows page: lays the form out, enters the page and gives the focus to what it needs first.
  void ShowPage(PageIndex page);
  void FocusPage();

  // The pages' parts (pages.cpp), page by page.
  void LayoutWelcome(int left);
  void WelcomeTexts(const std::string& name);
  void EnterWelcome();
  bool LeaveWelcome();
  // Uninstalling, Next on the welcome page removes the installation: true once it has.
  bool RunUninstall();

  bool LicenceInRun() const;
  void LayoutLicence(int left);
  void EnterLicence();

  bool PasswordInRun() const;
  void LayoutPassword(int left);
  void EnterPassword();
  // Checks the typed password against the package before anything is written.
  bool LeavePassword();

  bool InstallInRun() const;  // the destination, installing and finish pages
  void LayoutDestination(int left);
  void DestinationTexts(const std::string& name);
  void EnterDestination();
  bool LeaveDestination();

  void LayoutInstalling(int left);
  void InstallingTexts(const std::string& name);
  void EnterInstalling();  // starts the engine

  void LayoutFinish(int left);
  void FinishTexts(const std::string& name);
  // The run succeeded: its last page, with nothing left to click but Finish, and its notes; when
  // files wait for the restart, the page says that Windows must restart, and so does the exit code.
  void EnterLastPage();

  bool UninstallInRun() const;
  void LayoutUninstallFinish(int left);
  void UninstallFinishTexts(const std::string& name);

  // The page texts that carry the product's name, the name shortened with "..." as far as every
  // page needs to show all of its texts; the window title keeps the whole name.
  void ShowNameTexts();
  void SetNameTexts(const std::string& name);
  bool PagesFit() const;
  // Makes the controls of kControls in its order, each on its parent.
  void MakeControls();
  // The sizes no layout rule sets, at the window's DPI.
  void SetFixedSizes();
  void AddNote(std::string_view text);  // a paragraph of the finish page's further text

  bool shownTexts_ = false;  // ShowNameTexts has run: a new DPI fits the texts again
  // The finish page's further text: uninstalled, why the installed folder was kept, or what was
  // left; a restart needed.
  std::string finishNote_;
  bool incomplete_ = false;  // uninstalled, but files of the program are left
  bool restartNeeded_ = false;  // the run's files wait for Windows to restart
  bool engineRunning_ = false;
};

extern Tmainform* mainform;

// Logs and shows an error message, when there is one, and sets the exit code.
void Fail(std::string_view message, int code);

}  // namespace kestrin
