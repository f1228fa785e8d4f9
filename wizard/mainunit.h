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
#include "wizard/setup_package.h"
#include "wizard/uninstall_procedure.h"

namespace kestrin {

// What the wizard knows before its windows are made, in the language they are made in: the command
// line; installing, the package's settings read from the program's own file and the language
// chosen (wizard/languages.h); uninstalling, the language of the installation record.
struct WizardStart {
  explicit WizardStart(const SetupSwitches& switches);
  SetupSwitches Switches;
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
  std::string InstallRoot;  // folder below which DefaultSubdir is appended; uninstalling: the installed folder
  // The engine of the running installation. It lives until the program ends: the form never
  // frees it, so that closing the window never waits for it.
  tinstallengine* Engine = nullptr;

  // The controls, in creation order: the order of the keyboard's tab stops.
  TPanel mainback{this, "mainback"};
  TPageControl pages{&mainback, "pages"};

  TTabSheet welcomepage{&pages, "welcomepage"};
  TImage Image3{&welcomepage, "Image3"};
  TLabel welcometitle{&welcomepage, "welcometitle", kNoText, true, true};
  TLabel welcomelabel{&welcomepage, "welcomelabel", kNoText, true};
  TLabel closeall{&welcomepage, "closeall", close_others, true};
  TLabel clicknext1{&welcomepage, "clicknext1", click_next, true};
  TLabel note{&welcomepage, "note", kNoText};

  TTabSheet licensepage{&pages, "licensepage"};
  TLabel licensetitle{&licensepage, "licensetitle", license_title, false, true};
  TLabel licenselabel{&licensepage, "licenselabel", license_text};
  TMemo license{&licensepage, "license"};
  TCheckBox agree{&licensepage, "agree", license_agree};

  // Shown for an encrypted package only, after the licence.
  TTabSheet passwordpage{&pages, "passwordpage"};
  TImage Image6{&passwordpage, "Image6"};
  TLabel passwordtitle{&passwordpage, "passwordtitle", password_title, false, true};
  TLabel passwordlabel{&passwordpage, "passwordlabel", password_text, true};
  TEdit password{&passwordpage, "password", true};

  TTabSheet destinationpage{&pages, "destinationpage"};
  TImage Image4{&destinationpage, "Image4"};
  TLabel destinationtitle{&destinationpage, "destinationtitle", destination_title, false, true};
  TLabel installpathlabel{&destinationpage, "installpathlabel", kNoText, true};
  TEdit installpath{&destinationpage, "installpath"};
  TButton change{&destinationpage, "change", button_change};
  TLabel clicknext2{&destinationpage, "clicknext2", kNoText, true};

  TTabSheet installingpage{&pages, "installingpage"};
  TImage Image1{&installingpage, "Image1"};
  TLabel installingtitle{&installingpage, "installingtitle", installing_title, false, true};
  TLabel installinglabel{&installingpage, "installinglabel", kNoText, true};
  TProgressBar installprogress{&installingpage, "installprogress"};

  TTabSheet finishpage{&pages, "finishpage"};
  TImage Image2{&finishpage, "Image2"};
  TLabel finishtitle{&finishpage, "finishtitle", finish_title, false, true};
  TLabel finishlabel{&finishpage, "finishlabel", kNoText, true};
  TCheckBox launch{&finishpage, "launch", kNoText, true};
  TCheckBox readme{&finishpage, "readme", view_readme};
  TLabel clickfinish{&finishpage, "clickfinish", click_finish};

  TTabSheet uninstallfinishpage{&pages, "uninstallfinishpage"};
  TImage Image5{&uninstallfinishpage, "Image5"};
  TLabel uninstallfinishtitle{&uninstallfinishpage, "uninstallfinishtitle", uninstall_finish_title, false, true};
  TLabel uninstallfinishlabel{&uninstallfinishpage, "uninstallfinishlabel", kNoText, true};
  TLabel clickfinish2{&uninstallfinishpage, "clickfinish2", click_finish};

  TButton finish{&mainback, "finish", button_finish};
  TButton back{&mainback, "back", button_back};
  TButton next{&mainback, "next", button_next};
  TButton cancel{&mainback, "cancel", button_cancel};

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormClose();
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
  // Closing the window while the engine runs asks the Cancel question instead.
  bool CloseQuery() override;

 private:
  // False when it has stopped the program.
  bool InstallStartup();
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
  // Shows the page after the licence: the password page for an encrypted package (Next enabled once
  // a password is typed), else the destination.
  void ShowAfterLicence();
  // The run succeeded: its last page, with nothing left to click but Finish.
  void ShowLastPage(TTabSheet* page);
  // Checks the typed password against the package before anything is written.
  bool AcceptPassword();

  bool shownTexts_ = false;  // ShowNameTexts has run: a new DPI fits the texts again
  std::string keptFolder_;   // uninstalled: why the installed folder was kept, or what was left
  bool incomplete_ = false;  // uninstalled, but files of the program are left
  bool engineRunning_ = false;
  bool needsPassword_ = false;
  TArchiveHeader header_{};
  std::unique_ptr<CipherContext> cipher_;  // keyed with the accepted password
  UninstallRecord record_;  // uninstalling: every value the removal needs
};

extern Tmainform* mainform;

}  // namespace kestrin
