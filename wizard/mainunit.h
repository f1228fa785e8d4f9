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
#include "package/records.h"
#include "platform/forms.h"
#include "wizard/uninstall_procedure.h"

namespace kestrin {

class Tmainform : public TForm, public InstallHost {
 public:
  Tmainform();

  // The command line, set before the form is created.
  SetupSwitches Switches;

  // Fields shared with the engine and the folder chooser.
  bool UninstallMode = false;
  TInstallInfo InstallInfo{};
  InstallTexts Texts;  // InstallInfo's texts in UTF-8; from the record when uninstalling
  std::string LicenseText;
  std::string InstallRoot;  // folder below which DefaultSubdir is appended; uninstalling: the installed folder
  // The engine of the running installation. It lives until the program ends: the form never
  // frees it, so that closing the window never waits for it.
  tinstallengine* Engine = nullptr;

  // The controls, in creation order: the order of the keyboard's tab stops.
  TPanel mainback{this, "mainback"};
  TPageControl pages{&mainback, "pages"};

  TTabSheet welcomepage{&pages, "welcomepage"};
  TImage Image3{&welcomepage, "Image3"};
  TLabel welcometitle{&welcomepage, "welcometitle", "Welcome", true, true};
  TLabel welcomelabel{&welcomepage, "welcomelabel", "Kestrin will install", true};
  TLabel closeall{&welcomepage, "closeall",
                  "It is recommended that you close all other applications before continuing.", true};
  TLabel clicknext1{&welcomepage, "clicknext1", "Click 'Next' to continue.", true};
  TLabel note{&welcomepage, "note", ""};

  TTabSheet licensepage{&pages, "licensepage"};
  TLabel licensetitle{&licensepage, "licensetitle", "License Agreement", false, true};
  TLabel licenselabel{&licensepage, "licenselabel", "Please read the following license agreement carefully."};
  TMemo license{&licensepage, "license"};
  TCheckBox agree{&licensepage, "agree", "I have read and agree to the terms of the license agreement."};

  // Shown for an encrypted package only, after the licence.
  TTabSheet passwordpage{&pages, "passwordpage"};
  TImage Image6{&passwordpage, "Image6"};
  TLabel passwordtitle{&passwordpage, "passwordtitle", "Password", false, true};
  TLabel passwordlabel{&passwordpage, "passwordlabel",
                       "This installation is protected by a password. Please enter it to continue.", true};
  TEdit password{&passwordpage, "password", "", true};

  TTabSheet destinationpage{&pages, "destinationpage"};
  TImage Image4{&destinationpage, "Image4"};
  TLabel destinationtitle{&destinationpage, "destinationtitle", "Destination", false, true};
  TLabel installpathlabel{&destinationpage, "installpathlabel", "Install to:", true};
  TEdit installpath{&destinationpage, "installpath"};
  TButton change{&destinationpage, "change", "Change..."};
  TLabel clicknext2{&destinationpage, "clicknext2", "Click 'Next' to begin installing.", true};

  TTabSheet installingpage{&pages, "installingpage"};
  TImage Image1{&installingpage, "Image1"};
  TLabel installingtitle{&installingpage, "installingtitle", "Installation in Progress", false, true};
  TLabel installinglabel{&installingpage, "installinglabel", "Installing...", true};
  TProgressBar installprogress{&installingpage, "installprogress"};

  TTabSheet finishpage{&pages, "finishpage"};
  TImage Image2{&finishpage, "Image2"};
  TLabel finishtitle{&finishpage, "finishtitle", "Installation Completed!", false, true};
  TLabel finishlabel{&finishpage, "finishlabel", "The program was successfully installed on your computer.", true};
  TCheckBox launch{&finishpage, "launch", "Run the program.", true};
  TCheckBox readme{&finishpage, "readme", "View the readme file."};
  TLabel clickfinish{&finishpage, "clickfinish", "Click 'Finish' to exit Kestrin."};

  TTabSheet uninstallfinishpage{&pages, "uninstallfinishpage"};
  TImage Image5{&uninstallfinishpage, "Image5"};
  TLabel uninstallfinishtitle{&uninstallfinishpage, "uninstallfinishtitle", "Uninstall Complete!", false, true};
  TLabel uninstallfinishlabel{&uninstallfinishpage, "uninstallfinishlabel",
                              "The program was successfully removed from your computer.", true};
  TLabel clickfinish2{&uninstallfinishpage, "clickfinish2", "Click 'Finish' to exit Kestrin."};

  TButton finish{&mainback, "finish", "&Finish"};
  TButton back{&mainback, "back", "<  &Back"};
  TButton next{&mainback, "next", "&Next  >"};
  TButton cancel{&mainback, "cancel", "&Cancel"};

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
