// The main form of the setup program: six pages (welcome, licence, destination, installing,
// finish, uninstall finish) above a row of four buttons. In install mode it loads the package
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
#include "run/setup_package.h"
#include "run/language_choice.h"
#include "run/uninstaller.h"

namespace kestrin {

// What the wizard knows before its windows are made, in the language they are made in: the command
// line; installing, the package's settings read from the program's own file and the language
// chosen (run/language_choice.h); uninstalling, the language of the installation record.
struct WizardStart {
  explicit WizardStart(const SetupSwitches& switches);
  SetupSwitches Switches;
  InstallScope Scope;  // for whom, and the record's registry view
  LanguageChoice Language;
  PackageStatus Status = PackageStatus::Loaded;
  int64_t PackageEnd = 0;
  bool LanguageCancelled = false;  // the language dialog was cancelled
  // Fields shared with the engine and the folder chooser.
  TInstallInfo InstallInfo{};
  InstallTexts Texts;  // InstallInfo's texts in UTF-8; from the record when uninstalling
  std::string LicenseText;
};

class Tmainform : public WizardStart, public TForm, public InstallHost {
 public:
  explicit Tmainform(const SetupSwitches& switches);

  bool UninstallMode = false;
  // A per-user installation was removed by its own uninstaller, which goes as the program ends.
  bool RemovesUninstaller = false;
  std::string InstallRoot;  // folder below which DefaultSubdir is appended; uninstalling: the installed folder
  // The engine of the running installation. It lives until the program ends: the form never
  // frees it, so that closing the window never waits for it.
  tinstallengine* Engine = nullptr;

  // The controls, made by the constructor from one table (kControls in mainunit.cpp) in its
  // order, which is the order of the keyboard's tab stops. Each is the one member of a union, so
  // that no constructor call of its own is compiled for it: the table says what it is.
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
  // Closing the window while the engine runs asks the Cancel question instead.
  bool CloseQuery() override;

 private:
  // False when it has stopped the program.
  bool InstallStartup();
  // Runs the wizard again with administrator rights and ends with its exit code (RunRaised); true
  // when the user refused the rights for all users chosen on the welcome page, and the program goes on.
  bool RunRaisedWizard(bool chosen);
  void StartEngine();
  // Uninstall mode: reading the installation record (false when it has stopped the program), and
  // the removal procedure run by Next.
  bool UninstallStartup();
  void RunUninstall();
  void FocusPage();
  // The page texts that carry the product's name, the name shortened with "..." as far as every
  // page needs to show all of its texts; the window title keeps the whole name.
  void ShowNameTexts();
  void SetNameTexts(const std::string& name);
  bool PagesFit() const;
  // The sizes no layout rule sets, at the window's DPI.
  void SetFixedSizes();
  // The member that lies offset bytes into the form: a control of kControls.
  void* Member(uint16_t offset) { return reinterpret_cast<char*>(this) + offset; }
  // Shows the page after the licence: the password page for an encrypted package (Next enabled once
  // a password is typed), else the destination.
  void ShowAfterLicence();
  // The run succeeded: its last page, with nothing left to click but Finish, and its notes; when
  // files wait for the restart, the page says that Windows must restart, and so does the exit code.
  void ShowLastPage(TTabSheet* page, bool restartNeeded);
  void AddNote(std::string_view text);  // a paragraph of the finish page's further text
  // Checks the typed password against the package before anything is written.
  bool AcceptPassword();

  bool shownTexts_ = false;  // ShowNameTexts has run: a new DPI fits the texts again
  // The finish page's further text: uninstalled, why the installed folder was kept, or what was
  // left; a restart needed.
  std::string finishNote_;
  InstallRecord earlier_;  // installing: this product's earlier installation
  bool incomplete_ = false;  // uninstalled, but files of the program are left
  bool engineRunning_ = false;
  bool needsPassword_ = false;
  TArchiveHeader header_{};
  std::unique_ptr<CipherContext> cipher_;  // keyed with the accepted password
  InstallRecord record_;  // uninstalling: every value the removal needs
};

extern Tmainform* mainform;

}  // namespace kestrin
