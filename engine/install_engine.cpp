#include "engine/install_engine.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "helpers/file_list.h"
#include "helpers/file_system.h"
#include "helpers/install_folder.h"
#include "helpers/install_log.h"
#include "helpers/listed_removal.h"
#include "helpers/paths.h"
#include "helpers/protected_folders.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "helpers/write_gate.h"
#include "helpers/uninstaller_version.h"
#include "package/crc32.h"
#include "package/name_rule.h"
#include "package/package_end.h"
#include "package/package_extensions.h"
#include "package/proportion.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

constexpr char kFileExists[] = "File already exists";
constexpr char kFileCorrupt[] = "File corrupt";
constexpr char kExtracted[] = "Extracted";

// Paths compared without regard to letter case, as Windows compares them.
bool SameText(const std::string& a, const std::string& b) { return SameTextIgnoringCase(a, b); }

std::string OwnFilePath() { return OwnProgramPath(); }

// A byte count in decimal, by msvcrt: the C++ library's conversion of 64-bit numbers divides them
// through a run-time library call on a 32-bit processor.
std::string Decimal(uint64_t value) {
  char text[24];
  return _ui64toa(value, text, 10);
}

}  // namespace

tinstallengine::tinstallengine(const TInstallInfo& installInfo, const InstallTexts& texts, InstallHost* host,
                               const InstallScope& scope)
    : Scope(scope), Journal(scope), info_(installInfo), texts_(texts), host_(host),
      listName_(FileListNameFor(texts.ProgramName())) {}

tinstallengine::~tinstallengine() { EndThread(); }

bool tinstallengine::Prepare() {
  Completed = 0;
  Ready = 0;
  if (Reader.Open(PackagePath.empty() ? OwnFilePath() : PackagePath) != ReadFault::None ||
      Reader.LoadDirectory() != ReadFault::None) {
    Reader.Close();
    return false;
  }
  Ready = 1;
  return true;
}

void tinstallengine::ShowProgress() {
  if (host_ != nullptr) host_->SetProgress(Progress);
}

void tinstallengine::NotifyDone() {
  if (host_ != nullptr) host_->InstallDone();
}

void tinstallengine::SetProgressAndShow(int32_t value) {
  Progress = value;
  Synchronize(&tinstallengine::ShowProgress);
}

bool tinstallengine::FailFile(PackageFileHandle& target, const std::string& temp, const char* text) {
  StatusText = text;
  CloseQuiet(target);
  DeleteFileW(Widen(temp).c_str());
  return false;
}

// The file is written under a temporary name in its folder and put in place only when it is
// complete and checked, so a failure never leaves a partial file under the entry's name nor
// destroys a file that was there before.
bool tinstallengine::ExtractFile(int32_t index) {
  const TFileEntry& entry = Reader.Entries[std::size_t(index)];
  // The names in UTF-8, decoded once here; Prepare found them decodable.
  const bool utf8 = HasUtf8TextMarker(info_);
  std::string fileName, subFolder, absoluteFolder;
  DecodePackageText(utf8, ShortStringView(entry.FileName), SystemAnsiToUtf8, fileName);
  DecodePackageText(utf8, ShortStringView(entry.SubFolder), SystemAnsiToUtf8, subFolder);
  if (InstallDir.empty())
    DecodePackageText(utf8, ShortStringView(entry.AbsoluteFolder), SystemAnsiToUtf8, absoluteFolder);
  // A name must name one file inside its folder, and the folder must stay below the destination.
  if (CheckName(fileName) != NameFault::None ||
      (!InstallDir.empty() && CheckPath(subFolder, PathForm::SubFolder) != NameFault::None)) {
    StatusText = kFileCorrupt;
    return false;
  }

  const std::string folder = InstallDir.empty() ? AddBackslash(absoluteFolder)
                                                : AddBackslash(RemoveBackslash(InstallDir) + subFolder);
  // The file is named in the log's error line from here on, also when its folder cannot be made.
  const std::string path = folder + fileName;
  CurrentPath = path;
  // Files come folder by folder: a folder made or found for the file before needs no new look. A
  // link or junction on the way below the installed folder would send the file elsewhere: the run
  // fails and is undone.
  if (folder != readyFolder_) {
    std::string clear;
    if (!InstallDir.empty() && !ReachedWithoutLink(AddBackslash(InstallDir), subFolder.substr(subFolder.empty() ? 0 : 1) + "\\", clear)) {
      StatusText = kLinkOnTheWay;
      return false;
    }
    if (!Journal.ForceFolder(folder)) {
      StatusText = kUnableToCreateFolder;
      return false;
    }
  }
  readyFolder_ = folder;
  BytesWritten = 0;
  CurrentSize = entry.OriginalSize;
  if (Overwrite == 0 && RealFileExists(path)) {
    StatusText = kFileExists;
    return false;
  }
  // A name longer than a path may be would be cut by the system and name another file.
  if (Utf16Length(path) >= MAX_PATH) {
    StatusText = kUnableToCreateFile;
    return false;
  }

  PackageFileHandle target;
  const std::string temp = Journal.CreateTempFile(folder, target);
  if (temp.empty()) {
    StatusText = kUnableToCreateFile;
    return false;
  }
  target_ = &target;
  switch (Reader.ReadEntry(std::size_t(index), *this)) {
    case ReadFault::None:
      break;
    case ReadFault::NoPassword:
      return FailFile(target, temp, UiText(no_password));
    case ReadFault::DataOffset:
      return FailFile(target, temp, UiText(seek_failed));
    case ReadFault::ShortRead:
    case ReadFault::ChainEnd:
      return FailFile(target, temp, UiText(short_read));
    case ReadFault::Stopped:
      return FailFile(target, temp, UiText(write_failed));
    case ReadFault::Memory:
      return FailFile(target, temp, UiText(no_memory));
    default:
      return FailFile(target, temp, kFileCorrupt);
  }
  CloseQuiet(target);
  if (!Journal.PlaceFile(temp, path)) return FailFile(target, temp, kUnableToCreateFile);
  // A new file has the archive attribute already, which is what nearly every entry asks for.
  if (entry.Attributes != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributesW(Widen(path).c_str(), entry.Attributes);
  InstalledBytes += uint64_t(BytesWritten);
  LogLine({"File: ", path, " (", Decimal(uint64_t(BytesWritten)), " bytes)"});
  StatusText = kExtracted;
  return true;
}

// Written a slice at a time, so that a pause, or the progress bar, never waits for a whole group of
// a solid package.
bool tinstallengine::Take(const uint8_t* data, std::size_t size) {
  while (size > 0) {
    PauseGate();
    const int32_t n = int32_t(std::min<std::size_t>(size, kBlockContentBytes));
    if (!WriteBlock(*target_, data, n)) return false;
    BytesWritten += n;
    data += n;
    size -= std::size_t(n);
    // The wizard hears of a new value only: a call to the UI thread per slice costs more than it.
    const int64_t total = int64_t(Reader.ContentBytes());
    const int32_t percent = Proportion(int64_t(InstalledBytes) + BytesWritten, total, 90);
    // 90 is the finishing phase's to show.
    if (total > 0 && percent != Progress && percent < 90) SetProgressAndShow(percent);
  }
  return true;
}

// A run that fails, or is cancelled, removes what it wrote and puts back what it replaced before
// the wizard hears of it; the wizard reads Failed, and Terminated() for a cancelled run.
void tinstallengine::Execute() {
  Overwrite = 1;
  Failed = 0;
  bool stoppedBeforeWriting = false;
  LogLine({"Installing ", texts_.ProgramName(), " version ", texts_.Version(), " from ",
           PackagePath.empty() ? OwnFilePath() : PackagePath, " into ", InstallDir});
  // What a killed run of the product left is finished or undone before this run looks at the
  // folder and the record (the wizard's scope is final only now; a silent run did it already).
  RecoverUnfinishedRun(texts_.ProgramName(), Scope);
  std::string normal;
  // The record and the uninstaller need the full path of the installed folder.
  if (ChooseInstallFolder(InstallDir, normal) != FolderProblem::None ||
      AddBackslash(normal) != AddBackslash(InstallDir)) {
    StatusText = UiText(unusable_folder);
    Failed = 1;
  } else if (Reader.Encrypted() && Cipher == nullptr) {
    // An encrypted package needs its keyed cipher before any file is written.
    StatusText = UiText(no_password);
    Failed = 1;
  } else if (Reader.Encrypted() && HasPasswordCheck(Reader.Header) && !PasswordCheckMatches(Reader.Header, *Cipher)) {
    StatusText = UiText(password_mismatch);
    Failed = 1;
  } else if (!LookBeforeWriting()) {
    // Files in use, and the question said Cancel: nothing was written.
    Terminate();
    stoppedBeforeWriting = true;
  } else if (!Journal.Begin(texts_.ProgramName(), InstallDir)) {
    // The journal goes first: nothing is written that a killed run could not undo. It lies in the
    // destination, so a destination that cannot be made fails here.
    const bool made = detail::FolderExists(RemoveBackslash(InstallDir));
    CurrentPath = made ? AddBackslash(InstallDir) + kJournalName : InstallDir;
    StatusText = made ? kUnableToCreateFile : kUnableToCreateFolder;
    Failed = 1;
  } else {
    // The reader owns the cipher from here on: its decoding threads end before it is freed.
    Reader.UseCipher(std::move(Cipher));
    const int32_t count = int32_t(Reader.Entries.size());
    for (int32_t i = 0; i < count; ++i) {
      if (!ExtractFile(i)) {
        Failed = 1;
        break;
      }
      if (Terminated()) break;
    }
  }
  if (Failed == 0 && !Terminated()) Finish();
  // A Cancel question open now is answered before the run is made final or undone.
  PauseGate();
  if (Failed != 0) {
    const bool named = !CurrentPath.empty();
    LogLine({"Error: ", StatusText, named ? " (" : "", CurrentPath, named ? ")" : ""});
  }
  if (stoppedBeforeWriting)
    LogLine("Files in use: nothing was installed");
  else if (Failed != 0 || Terminated())
    LogLine(Terminated() ? "Cancelled: undoing the installation" : "Undoing the installation");
  else
    LogLine({"Installed ", Decimal(InstalledBytes), " bytes"});
  // The wizard waits for this report (a cancelled run keeps it on screen until then), so nothing
  // may end the run before it.
  if (Failed != 0 || Terminated()) {
    Journal.Rollback();
  } else {
    // Upgrading, the earlier version's files that this one does not carry go too. What waits for
    // the restart is logged, and so is the exit code that says so.
    Journal.Commit(dropped_);
    RestartNeeded = Journal.RestartNeeded;
    // The list an earlier Kestrin wrote, which this product's own list replaces.
    if (!oldList_.empty()) DeleteFileW(Widen(AddBackslash(InstallDir) + oldList_).c_str());
    inUse_.RestartClosed();
  }
  Synchronize(&tinstallengine::NotifyDone);
  Completed = 1;
}

// Each step looks for a cancel first; what the earlier steps wrote is undone by the run.
void tinstallengine::Finish() {
  // The pauses let the wizard's bar be seen at 90, 95 and 100; nobody watches an unattended run.
  auto pause = [this](DWORD ms) {
    if (!Unattended) Sleep(ms);
  };
  pause(100);
  if (Terminated()) return;
  SetProgressAndShow(90);
  // Without its uninstaller the product could not be removed: the run fails (an earlier
  // kestrun.exe stays, and so does every product that relies on it).
  const bool copied = CopyUninstaller();
  CloseQuiet(UninstallerFile);
  // The package is read to the end: its buffers and decoding threads go now.
  Reader.Close();
  if (Terminated()) return;
  SetProgressAndShow(95);
  if (!copied || !WriteFileList()) {
    StatusText = kUnableToCreateFile;
    Failed = 1;
    return;
  }
  // A registry value or a shortcut that cannot be written fails the run like any other error.
  auto step = [this](const Result& done) {
    if (!done.ok()) {
      StatusText = done.error;
      Failed = 1;
    }
    return done.ok() && !Terminated();
  };
  // Each names what it failed on in CurrentPath; a lookup of a system folder names nothing.
  CurrentPath.clear();
  if (Terminated() || !step(WriteInstallRecord()) || !step(CreateShortcuts()) || !step(WriteOwnership())) return;
  if (!Journal.SchedulePending()) {
    StatusText = kUnableToCreateFile;
    Failed = 1;
    return;
  }
  pause(200);
  SetProgressAndShow(100);
  pause(40);
}

// Copies the program part, the first ArchiveOffset bytes of the setup file, to kestrun.exe in the
// Windows folder, or for a per-user installation in the installed folder, where the user may write
// (UninstallerPath). The copy is written under a temporary name and replaces the earlier uninstaller
// only when complete, so a failed copy leaves the one every installed product relies on. A newer
// uninstaller there stays: it reads every record and uninstall command this version writes, while
// this one might not read those of the products that installed it (uninstaller_version.h).
bool tinstallengine::CopyUninstaller() {
  const int64_t programBytes = int32_t(info_.ArchiveOffset);
  const std::string folder = UninstallerFolder();
  const std::string path = AddBackslash(folder) + "kestrun.exe";
  CurrentPath = path;
  if (const uint32_t there = UninstallerVersion(path); there > kUninstallerVersion) {
    char number[12];
    LogLine({"Uninstaller: ", path, " kept (its Kestrin version ", _ultoa(there, number, 10), " is newer)"});
    return true;
  }
  auto buffer = std::make_unique<uint8_t[]>(kBlockContentBytes);
  const std::string temp =
      programBytes > 0 && Seek64(Reader.File, 0) ? Journal.CreateTempFile(folder, UninstallerFile) : "";
  bool complete = !temp.empty();
  for (int64_t position = 0; complete && position < programBytes;) {
    const int32_t wanted = int32_t(std::min<int64_t>(kBlockContentBytes, programBytes - position));
    int32_t count = wanted;
    const int32_t got = ReadBlock(Reader.File, buffer.get(), count);
    // A signature of the setup file is not part of the copy: its header must not name one.
    if (position == 0 && got > 0) ClearCertificateTableBeyond(buffer.get(), std::size_t(got), programBytes);
    if (got <= 0 || !WriteBlock(UninstallerFile, buffer.get(), got)) {
      complete = false;
      break;
    }
    position += got;
  }
  CloseQuiet(UninstallerFile);
  if (complete && Journal.PlaceFile(temp, path)) {
    LogLine({"Uninstaller: ", path, " (", Decimal(uint64_t(programBytes)), " bytes)"});
    return true;
  }
  if (!temp.empty()) DeleteFileW(Widen(temp).c_str());
  return false;
}

bool tinstallengine::LookBeforeWriting() {
  const std::string prefix = AddBackslash(InstallDir);
  earlierRecord_ = EarlierInstallation(Scope, texts_);
  const InstallRecord& earlier = earlierRecord_;
  own_ = earlier.IsOf(texts_.ProgramName());
  // The same folder however spelt (an 8.3 name in the record or in the destination).
  upgrade_ = own_ && SameText(NormalFolderPath(earlier.installRoot), NormalFolderPath(InstallDir));
  if (upgrade_) LogLine({"Upgrading version ", earlier.version});
  // This product's list: its own name, or upgrading, the one its record names (an earlier
  // Kestrin's list, of one name for every product, which this run's replaces). Another product's
  // list in the folder is never this one's.
  const std::string& recorded = earlier.fileList;
  if (upgrade_ && SameText(recorded, kFileListName)) oldList_ = recorded;
  std::string text;
  if (ReadWholeFile(prefix + (oldList_.empty() ? listName_ : oldList_), text, kMaxFileListBytes))
    ParseFileList(text, RemoveBackslash(InstallDir), earlier_, SystemAnsiToUtf8);
  // The files of the installation there: those this run replaces or, upgrading, removes. A file
  // not on its list that turns out to be in use is replaced when Windows restarts.
  return inUse_.Settle(prefix, earlier_.files, *this);
}

InUseAnswer tinstallengine::AskInUse(const std::string& holders) {
  holders_ = holders;
  Synchronize(&tinstallengine::AskHost);
  return answer_;
}

void tinstallengine::AskHost() { answer_ = host_ != nullptr ? host_->AskInUse(holders_) : InUseAnswer::Cancel; }

bool tinstallengine::WriteFileList() {
  const std::string folder = RemoveBackslash(InstallDir);
  const std::string prefix = folder + "\\";
  CurrentPath = prefix + listName_;
  // A package without files still gets its folder, which holds the list.
  if (!Journal.ForceFolder(folder)) return false;
  InstalledFiles list;
  // A per-user installation's uninstaller, kestrun.exe in the folder, is not on the list: it removes
  // itself (install_place.h).
  for (const std::string& file : Journal.PlacedFiles())
    if (file.size() > prefix.size() && SameText(file.substr(0, prefix.size()), prefix)) {
      std::string name = file.substr(prefix.size());
      if (!Scope.perUser || !SameText(name, "kestrun.exe")) list.files.push_back(std::move(name));
    }
  for (const std::string& created : Journal.CreatedFolders()) {
    if (SameText(created, folder))
      list.folders.push_back(".");
    else if (created.size() > prefix.size() && SameText(created.substr(0, prefix.size()), prefix))
      list.folders.push_back(created.substr(prefix.size()));
    else if (IsParentFolder(created, folder))
      list.folders.push_back(created);
  }

  // An earlier installation's files that are still there stay the product's: a later uninstall
  // removes them too. Upgrading, those this package does not carry are the ones to remove.
  // Merging keeps the files of this run first, each once; what it adds are the earlier files.
  const std::size_t own = list.files.size();
  InstalledFiles still;
  for (const std::string& name : earlier_.files)
    if (RealFileExists(prefix + name)) still.files.push_back(name);
  for (const std::string& made : earlier_.folders)
    if (made == "." || detail::FolderExists(IsParentFolder(made, folder) ? made : prefix + made))
      still.folders.push_back(made);
  MergeFileLists(list, still);
  if (upgrade_) {
    while (list.files.size() > own) {
      dropped_.files.push_back(std::move(list.files.back()));
      list.files.pop_back();
    }
    dropped_.folders.swap(still.folders);
    // A file that another product in the folder installed too stays that product's.
    std::vector<std::string> theirs;
    OtherProductsFiles(folder, oldList_.empty() ? listName_ : oldList_, theirs);
    DropFilesNamedIn(dropped_.files, theirs);
  }

  const std::string text = FormatFileList(list);
  PackageFileHandle file;
  const std::string temp = Journal.CreateTempFile(folder, file);
  if (temp.empty()) return false;
  bool written = WriteBlock(file, text.data(), int32_t(text.size()));
  CloseQuiet(file);
  written = written && Journal.PlaceFile(temp, CurrentPath);
  if (!written) DeleteFileW(Widen(temp).c_str());
  return written;
}

}  // namespace kestrin
