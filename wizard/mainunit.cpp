#include "wizard/mainunit.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/install_folder.h"
#include "helpers/paths.h"
#include "helpers/protected_folders.h"
#include "helpers/registry_helpers.h"
#include "helpers/shell_actions.h"
#include "helpers/system_locations.h"
#include "platform/registry_ini.h"
#include "wizard/choosedir.h"

namespace kestrin {

Tmainform* mainform = nullptr;

namespace {

// The program's own file, opened at start-up and left open until the process ends.
PackageFileHandle SetupFile;

constexpr int32_t kInstallInfoBytes = sizeof(TInstallInfo);

constexpr char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr char kUninstallKey[] = "software\\microsoft\\windows\\currentversion\\uninstall\\";
constexpr char kRunKey[] = "software\\microsoft\\windows\\currentversion\\run\\";

// Stores text in a short-string slot, cut to what the slot holds.
template <std::size_t N>
void SetShortString(ShortString<N>& slot, const std::string& text) {
  WriteShortString(slot, text.size() > N ? text.substr(0, N) : text);
}

// Deletes path (a file or a whole folder) for good, without progress display or questions; the
// shell's own error messages are left on. True on success.
bool ShellDelete(HWND owner, const std::string& path) {
  const std::string from = path + '\0';  // a list of one name; c_str() adds the second NUL
  SHFILEOPSTRUCTA operation = {};
  operation.hwnd = owner;
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return SHFileOperationA(&operation) == 0;
}

// A name that is empty or holds nothing but separators and blanks: as a registry key below the
// App Paths or Uninstall key it would name that key itself.
bool IsBlankName(const std::string& name) { return name.find_first_not_of("\\/ ") == std::string::npos; }

// The whole content of a file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text) {
  PackageFileHandle file;
  if (!OpenForRead(file, path)) return false;
  const int64_t size = FileSize64(file);
  bool read = size >= 0 && size <= (64 << 20);
  if (read) {
    text.assign(std::size_t(size), '\0');
    int32_t count = int32_t(size);
    read = ReadBlock(file, text.data(), count) == int32_t(size);
  }
  CloseQuiet(file);
  return read;
}

// A single folder name below the application-data folder: not empty, not "." or "..", and no
// path separator that could lead elsewhere.
bool IsPlainFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos;
}

}  // namespace

Tmainform::Tmainform() : TForm("mainform", TFormBorder::DialogNoSystemMenu, 506, 357) {
  mainback.SetAlign(TAlign::Client);

  // The side picture is a resource of the program; without it the pictures stay empty.
  HBITMAP picture = LoadBitmapA(GetModuleHandleA(nullptr), "SIDEPICTURE");
  for (TImage* image : {&Image1, &Image2, &Image3, &Image4, &Image5}) {
    image->SetWidth(150);
    image->SetAlign(TAlign::Left);
    image->SetPicture(picture);
  }
  for (TButton* button : {&finish, &back, &next, &cancel}) button->SetBounds(0, 0, 81, 26);
  change.SetBounds(0, 0, 65, 22);
  installpath.SetHeight(21);
  agree.SetBounds(0, 0, 440, 18);
  launch.SetHeight(18);
  readme.SetHeight(18);
  installprogress.SetHeight(25);
  note.SetBounds(166, 200, 0, 0);
  // Stacking from the bottom: pages, finish, back, next, cancel; next covers finish.
  for (TButton* button : {&finish, &back, &next, &cancel}) button->BringToFront();

  pages.SetActivePage(&welcomepage);
  back.SetEnabled(false);

  OnCreate = Handler<&Tmainform::FormCreate>(this);
  OnShow = Handler<&Tmainform::FormShow>(this);
  OnResize = Handler<&Tmainform::FormResize>(this);
  OnClose = Handler<&Tmainform::FormClose>(this);
  next.OnClick = Handler<&Tmainform::NextClick>(this);
  back.OnClick = Handler<&Tmainform::BackClick>(this);
  agree.OnClick = Handler<&Tmainform::agreeClick>(this);
  cancel.OnClick = Handler<&Tmainform::cancelClick>(this);
  finish.OnClick = Handler<&Tmainform::finishClick>(this);
  change.OnClick = Handler<&Tmainform::changeClick>(this);
  pages.OnChange = Handler<&Tmainform::pagesChange>(this);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void Tmainform::FormCreate() {
  UninstallMode = __argc > 1 && std::strcmp(__argv[1], "-ui") == 0;
  FormResize();
  if (UninstallMode) {
    UninstallStartup();
    return;
  }
  InstallStartup();
}

// Loads the settings record from the last bytes of the program's own file, and the licence text.
void Tmainform::InstallStartup() {
  char ownPath[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
  if (!OpenForRead(SetupFile, ownPath)) {
    Application.Terminate();
    return;
  }
  InstallRoot = GetProgramFilesDir();

  const int64_t fileSize = FileSize64(SetupFile);
  int32_t count = kInstallInfoBytes;
  if (ReadBlockAt(SetupFile, &InstallInfo, count, fileSize - kInstallInfoBytes) < kInstallInfoBytes) {
    CloseQuiet(SetupFile);
    Application.Terminate();
    return;
  }
  if (!HasInstallMarker(InstallInfo)) {
    MessageDlg("No install files attached!", TMsgDlgType::Error, TMsgDlgButtons::Ok);
    CloseQuiet(SetupFile);
    Application.Terminate();
    return;
  }

  // The licence lies from LicenseOffset up to the settings record.
  const int32_t licenseOffset = int32_t(InstallInfo.LicenseOffset);
  const int32_t licenseSize = int32_t(uint32_t(fileSize) - uint32_t(kInstallInfoBytes) - InstallInfo.LicenseOffset);
  if (InstallInfo.ShowLicense != 0) {
    bool loaded = false;
    // A licence said to lie before the file's start or beyond the settings record cannot be read.
    if (licenseOffset >= 0 && licenseSize >= 0) {
      char* buffer = new (std::nothrow) char[std::size_t(licenseSize) + 1];
      if (buffer != nullptr) {
        count = licenseSize;
        if (ReadBlockAt(SetupFile, buffer, count, licenseOffset) >= licenseSize) {
          buffer[licenseSize] = '\0';
          LicenseText = buffer;  // up to the first NUL
          loaded = true;
        }
        delete[] buffer;
      }
    }
    if (!loaded) InstallInfo.ShowLicense = 0;
  }
}

// Reads the installation record of the main executable named after "-ui", every value the removal
// needs, before anything is removed: a record that cannot be read is reported and removes nothing.
// The C runtime splits the command line as Windows does, so a quoted name with blanks is one
// argument.
void Tmainform::UninstallStartup() {
  const std::string mainExe = __argc > 2 ? __argv[2] : "";
  SetShortString(InstallInfo.MainExe, mainExe);
  const std::string key = kAppPathsKey + ReadShortString(InstallInfo.MainExe);
  std::string error;
  auto read = [&](HKEY root, const std::string& keyPath, const char* name) {
    RegistryText text = ReadRegistryText(root, keyPath, name);
    if (error.empty() && !text.error.empty()) error = text.error;
    return text.value;
  };
  // Without a name the keys below would be the App Paths and Run keys themselves, which the
  // removal would delete for every program.
  if (!IsBlankName(ReadShortString(InstallInfo.MainExe))) {
    SetShortString(InstallInfo.ProgramName, read(HKEY_LOCAL_MACHINE, key, "Displayname"));
    InstallRoot = read(HKEY_LOCAL_MACHINE, key, "Path");
    SetShortString(InstallInfo.StartMenuFolder, read(HKEY_LOCAL_MACHINE, key, "Startpath"));
    SetShortString(InstallInfo.AppDataFolder, read(HKEY_LOCAL_MACHINE, key, "AppData"));
    record_.desktop = read(HKEY_LOCAL_MACHINE, key, "desktop");
    record_.fileExtension = read(HKEY_LOCAL_MACHINE, key, "fileassociations");
    if (!record_.fileExtension.empty()) record_.fileClass = read(HKEY_CLASSES_ROOT, record_.fileExtension, "");
    record_.fileList = read(HKEY_LOCAL_MACHINE, key, "Files");
  }
  if (!error.empty()) {
    MessageDlg("The uninstall information for this program could not be read (" + error +
                   "). Nothing was uninstalled.",
               TMsgDlgType::Error, TMsgDlgButtons::Ok);
    Application.Terminate();
    return;
  }
  if (IsBlankName(ReadShortString(InstallInfo.MainExe)) || InstallRoot.empty() ||
      IsBlankName(ReadShortString(InstallInfo.ProgramName))) {
    MessageDlg("Could not find uninstall information for this program.", TMsgDlgType::Error, TMsgDlgButtons::Ok);
    Application.Terminate();
  }
}

// ---------------------------------------------------------------------------------------------
// Pages and navigation

void Tmainform::FormShow() {
  const std::string name = ReadShortString(InstallInfo.ProgramName);
  if (UninstallMode) {
    SetText(name + " Uninstaller - Kestrin");
    welcometitle.SetText("Welcome to the " + name + " Uninstaller!");
    welcomelabel.SetText("Kestrin will uninstall " + name + " from your computer.");
    clicknext1.SetText("Click 'Next' to begin uninstalling " + name + ".");
    uninstallfinishlabel.SetText(name + " was successfully removed from your computer.");
    return;
  }
  SetText(name + " Installer - Kestrin");
  welcometitle.SetText("Welcome to the " + name + " installer!");
  welcomelabel.SetText("Kestrin will install " + name + " " + ReadShortString(InstallInfo.Version) +
                       " on your computer.");
  license.SetText(LicenseText);
  installpathlabel.SetText("Install " + name + " to:");
  installpath.SetText(RemoveBackslash(InstallRoot) + ReadShortString(InstallInfo.DefaultSubdir));
  clicknext2.SetText("Click 'Next' to begin installing " + name + ".");
  installinglabel.SetText("Installing " + name + "...");
  finishlabel.SetText(name + " was successfully installed on your computer.");
  launch.SetText("Run " + name + ".");
}

void Tmainform::FormClose() {}

void Tmainform::pagesChange() { FormResize(); }

// Each test sees the page the one before left, so one click moves exactly one page.
void Tmainform::NextClick() {
  if (pages.ActivePage() == &destinationpage) {
    // The folder is made a full, normalised path before anything is written; one that cannot be
    // used keeps the page, with the reason.
    std::string folder;
    const FolderProblem problem = NormaliseInstallFolder(installpath.Text(), folder);
    if (problem != FolderProblem::None) {
      MessageDlg(FolderProblemText(problem), TMsgDlgType::Error, TMsgDlgButtons::Ok);
      installpath.SetFocus();
      return;
    }
    installpath.SetText(folder);
    pages.SetActivePage(&installingpage);
    next.SetEnabled(false);
    back.SetEnabled(false);
    FormResize();
    StartEngine();
  }
  if (pages.ActivePage() == &licensepage) {
    pages.SetActivePage(&destinationpage);
    FormResize();
  }
  if (pages.ActivePage() == &welcomepage) {
    if (UninstallMode) {
      RunUninstall();
      return;
    }
    back.SetEnabled(true);
    if (InstallInfo.ShowLicense != 0) {
      pages.SetActivePage(&licensepage);
      if (!agree.Checked()) next.SetEnabled(false);
    } else {
      pages.SetActivePage(&destinationpage);
    }
    FormResize();
  }
}

// Removes the installation on the UI thread while the welcome page stays on screen. An installation
// with a list of its files loses just those and the folders it made, so files the user keeps in
// the folder stay with it. One without (made by an earlier version) loses its whole folder, which
// must not be or hold a folder of the system or the user. When the files cannot be removed nothing
// else is touched, and Next may be clicked again; every later step goes on past its own failure.
void Tmainform::RunUninstall() {
  const std::string mainExe = ReadShortString(InstallInfo.MainExe);
  const std::string appPaths = kAppPathsKey + mainExe;
  const std::string folder = RemoveBackslash(InstallRoot);
  if (!record_.fileList.empty()) {
    if (!RemoveListedFiles(folder)) return;
  } else {
    // A record naming a drive root, the system's or the user's own folders would take far more
    // than the program with it: refuse, and remove nothing.
    if (IsProtectedFolder(folder)) {
      MessageDlg("The folder \"" + InstallRoot + "\" is not the program's own folder and will not be removed. "
                 "Nothing was uninstalled.",
                 TMsgDlgType::Error, TMsgDlgButtons::Ok);
      return;
    }
    if (!ShellDelete(Handle(), folder)) return;
  }

  // The group below Programs; an empty group name would name Programs itself, and one that climbs
  // or names a drive would lead elsewhere.
  const std::string group = RemoveBackslash(ReadShortString(InstallInfo.StartMenuFolder));
  if (IsSafeGroupPath(group)) {
    const std::string programs = AddBackslash(RemoveBackslash(GetCommonStartMenu()) + "\\Programs");
    ShellDelete(Handle(), programs + group);
    RemoveDirectoryA((programs + "Veltrane").c_str());  // only when empty
  }
  const std::string appDataRoot = GetAppDataFolder();
  const std::string appData = ReadShortString(InstallInfo.AppDataFolder);
  if (!appDataRoot.empty() && IsPlainFolderName(appData)) ShellDelete(Handle(), AddBackslash(appDataRoot) + appData);

  // Both were read from the App Paths key at start-up, before it is deleted.
  if (!record_.desktop.empty()) DeleteFileA(record_.desktop.c_str());
  if (!record_.fileExtension.empty()) {
    DeleteRegistryTree(HKEY_CLASSES_ROOT, record_.fileClass);
    DeleteRegistryTree(HKEY_CLASSES_ROOT, record_.fileExtension);
  }

  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey + ReadShortString(InstallInfo.ProgramName));
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, appPaths);
  DeleteRegistryTree(HKEY_CURRENT_USER, kRunKey + mainExe);
  Sleep(100);

  const std::string name = ReadShortString(InstallInfo.ProgramName);
  const DWORD left = GetFileAttributesA(folder.c_str());
  if (left != INVALID_FILE_ATTRIBUTES && (left & FILE_ATTRIBUTE_DIRECTORY) != 0)
    uninstallfinishlabel.SetText(name + " was successfully removed from your computer.\r\n\r\nThe folder \"" + folder +
                                 "\" was kept, because it holds files that were not installed with " + name + ".");
  pages.SetActivePage(&uninstallfinishpage);
  FormResize();
  back.SetEnabled(false);
  next.SetVisible(false);
  cancel.SetEnabled(false);
}

bool Tmainform::RemoveListedFiles(const std::string& folder) {
  const std::string listPath = AddBackslash(folder) + record_.fileList;
  std::string text;
  InstalledFiles list;
  if (!IsPlainFolderName(record_.fileList) || !ReadWholeFile(listPath, text) || !ParseFileList(text, folder, list)) {
    MessageDlg("The list of installed files \"" + listPath + "\" could not be read. Nothing was uninstalled.",
               TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return false;
  }
  for (const std::string& file : list.files) {
    const std::string path = AddBackslash(folder) + file;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
  DeleteFileA(listPath.c_str());
  // Deepest first: a folder's path is longer than its parent's. Only empty folders go.
  std::vector<std::string> folders;
  for (const std::string& made : list.folders)
    folders.push_back(made == "." ? folder : IsParentFolder(made, folder) ? made : AddBackslash(folder) + made);
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& made : folders) RemoveDirectoryA(made.c_str());
  return true;
}

void Tmainform::BackClick() {
  if (pages.ActivePage() == &licensepage) {
    next.SetEnabled(true);
    back.SetEnabled(false);
    pages.SetActivePage(&welcomepage);
  }
  if (pages.ActivePage() == &destinationpage) {
    if (InstallInfo.ShowLicense != 0) {
      pages.SetActivePage(&licensepage);
    } else {
      pages.SetActivePage(&welcomepage);
      back.SetEnabled(false);
    }
  }
}

void Tmainform::agreeClick() { next.SetEnabled(agree.Checked()); }

// Create suspended, set ArchiveOffset, Prepare, set InstallDir, resume. A package the engine
// cannot read is reported and ends the program instead of starting a run without a directory.
void Tmainform::StartEngine() {
  Engine = new tinstallengine(InstallInfo, this);
  Engine->ArchiveOffset = int32_t(InstallInfo.ArchiveOffset);
  if (!Engine->Prepare()) {
    MessageDlg("The install package could not be read.", TMsgDlgType::Error, TMsgDlgButtons::Ok);
    Application.Terminate();
    return;
  }
  Engine->InstallDir = installpath.Text();
  engineRunning_ = true;
  Engine->Resume();
}

void Tmainform::cancelClick() {
  if (engineRunning_) {
    // The engine waits at its next gate while the question is open.
    Engine->Pause();
    if (MessageDlg("Are you sure you want to cancel this installation?", TMsgDlgType::Warning,
                   TMsgDlgButtons::YesNo) != mrYes) {
      Engine->Continue();
      return;
    }
    installinglabel.SetText("Cancelling installation...");
    installprogress.SetPosition(0);
    cancel.SetEnabled(false);
    // The engine finishes the file in hand, removes everything the run has written and puts back
    // what it replaced; then InstallDone ends the program.
    Engine->Terminate();
    Engine->Continue();
    return;
  }
  const char* question = UninstallMode ? "Are you sure you want to cancel this uninstall?"
                                       : "Are you sure you want to cancel this installation?";
  if (MessageDlg(question, TMsgDlgType::Warning, TMsgDlgButtons::YesNo) == mrYes) Close();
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
    MessageDlg("An error occurred during the installation process.", TMsgDlgType::Error, TMsgDlgButtons::Ok);
    Application.Terminate();
    return;
  }
  pages.SetActivePage(&finishpage);
  FormResize();
  back.SetEnabled(false);
  next.SetVisible(false);
  cancel.SetEnabled(false);
}

void Tmainform::finishClick() {
  if (!UninstallMode) {
    // Both open what the edit box names now, whether or not the file exists.
    if (launch.Checked()) RunFile(AddBackslash(installpath.Text()) + ReadShortString(InstallInfo.MainExe));
    if (readme.Checked()) RunFile(AddBackslash(installpath.Text()) + "readme.txt");
  }
  Close();
}

// The folder chooser opens at InstallRoot, never at the typed text; OK replaces both.
void Tmainform::changeClick() {
  dir->directory.SetPath(InstallRoot);
  if (dir->ShowModal() != mrOk) return;
  InstallRoot = dir->directory.SelectedPath();
  installpath.SetText(RemoveBackslash(InstallRoot) + ReadShortString(InstallInfo.DefaultSubdir));
}

// ---------------------------------------------------------------------------------------------
// Layout: every rule in order; a wrapping label's height follows as soon as its width is set.

void Tmainform::FormResize() {
  pages.SetTop(5);
  pages.SetLeft(6);
  pages.SetWidth(mainback.Width() - 12);
  pages.SetHeight(mainback.Height() - cancel.Height() - 17);
  cancel.SetTop(pages.Top() + pages.Height() + 6);
  cancel.SetLeft(mainback.Width() - cancel.Width() - 6);
  next.SetTop(cancel.Top());
  next.SetLeft(cancel.Left() - next.Width() - 6);
  back.SetTop(next.Top());
  back.SetLeft(next.Left() - back.Width());
  finish.SetTop(next.Top());
  finish.SetLeft(next.Left());

  welcometitle.SetLeft(Image1.Left() + Image1.Width() + 16);
  welcometitle.SetTop(16);
  welcometitle.SetWidth(welcomepage.Width() - welcometitle.Left() - 16);
  welcomelabel.SetLeft(welcometitle.Left());
  welcomelabel.SetTop(64);
  welcomelabel.SetWidth(welcomepage.Width() - welcomelabel.Left() - 16);
  closeall.SetTop(welcomelabel.Top() + welcomelabel.Height() + 32);
  closeall.SetLeft(welcometitle.Left());
  closeall.SetWidth(welcometitle.Width());
  clicknext1.SetLeft(welcometitle.Left());
  clicknext1.SetTop(welcomepage.Height() - clicknext1.Height() - 16);

  licensetitle.SetTop(16);
  licensetitle.SetLeft(16);
  licenselabel.SetTop(licensetitle.Top() + licensetitle.Height() + 16);
  licenselabel.SetLeft(licensetitle.Left());
  license.SetTop(licenselabel.Top() + licenselabel.Height() + 8);
  license.SetLeft(licensetitle.Left());
  license.SetWidth(licensepage.Width() - license.Left() - 16);
  license.SetHeight(licensepage.Height() - license.Top() - agree.Height() - 32);
  agree.SetTop(license.Top() + license.Height() + 16);
  agree.SetLeft(license.Left());

  destinationtitle.SetTop(16);
  destinationtitle.SetLeft(welcometitle.Left());
  installpathlabel.SetTop(welcomelabel.Top());
  installpathlabel.SetLeft(destinationtitle.Left());
  installpathlabel.SetWidth(destinationpage.Width() - installpathlabel.Left() - 16);
  installpath.SetTop(installpathlabel.Top() + installpathlabel.Height() + 8);
  installpath.SetLeft(installpathlabel.Left());
  installpath.SetWidth(destinationpage.Width() - installpath.Left() - change.Width() - 24);
  change.SetTop(installpath.Top());
  change.SetLeft(installpath.Left() + installpath.Width() + 8);
  clicknext2.SetTop(clicknext1.Top());
  clicknext2.SetLeft(clicknext1.Left());
  clicknext2.SetWidth(installpathlabel.Width());

  installingtitle.SetTop(16);
  installingtitle.SetLeft(welcometitle.Left());
  installinglabel.SetTop(installpathlabel.Top());
  installinglabel.SetLeft(installingtitle.Left());
  installinglabel.SetWidth(installingpage.Width() - installinglabel.Left() - 16);
  installprogress.SetTop(installinglabel.Top() + installinglabel.Height() + 8);
  installprogress.SetLeft(installingtitle.Left());
  installprogress.SetWidth(installingpage.Width() - installprogress.Left() - 16);

  finishtitle.SetTop(16);
  finishtitle.SetLeft(welcometitle.Left());
  finishlabel.SetTop(64);
  finishlabel.SetLeft(finishtitle.Left());
  finishlabel.SetWidth(finishpage.Width() - finishlabel.Left() - 16);
  launch.SetTop(finishlabel.Top() + finishlabel.Height() + 32);
  launch.SetLeft(finishlabel.Left() + 24);
  launch.SetWidth(finishlabel.Width());
  readme.SetTop(launch.Top() + 32);
  readme.SetLeft(launch.Left());
  readme.SetWidth(launch.Width());
  clickfinish.SetLeft(clicknext2.Left());
  clickfinish.SetTop(clicknext2.Top());

  uninstallfinishtitle.SetTop(16);
  uninstallfinishtitle.SetLeft(welcometitle.Left());
  uninstallfinishlabel.SetTop(64);
  uninstallfinishlabel.SetLeft(uninstallfinishtitle.Left());
  uninstallfinishlabel.SetWidth(uninstallfinishpage.Width() - uninstallfinishlabel.Left() - 16);
  clickfinish2.SetLeft(clicknext1.Left());
  clickfinish2.SetTop(clicknext1.Top());
}

}  // namespace kestrin
