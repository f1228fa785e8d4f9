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
#include "helpers/paths.h"
#include "helpers/system_locations.h"
#include "package/crc32.h"
#include "package/name_rule.h"
#include "package/package_end.h"
#include "package/package_extensions.h"
#include "package/proportion.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

constexpr char kFileExists[] = "File already exists";
constexpr char kSeekFailed[] = "Could not read from VKF file. Perhaps another file is writing to it?";
constexpr char kFileCorrupt[] = "File corrupt";
constexpr char kShortRead[] = "Could not read from VKF file.  Perhaps another file is writing to it.";
constexpr char kWriteFailed[] = "Error writing to file.  File may be in use by another program.";
constexpr char kExtracted[] = "Extracted";
constexpr char kNoPassword[] = "The install package is encrypted and no password was given.";
constexpr char kWrongPassword[] = "The password does not match the install package.";
constexpr char kUnusableFolder[] = "The destination folder is not a full, valid path.";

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

tinstallengine::tinstallengine(const TInstallInfo& installInfo, const InstallTexts& texts, InstallHost* host)
    : info_(installInfo), texts_(texts), host_(host) {}

tinstallengine::~tinstallengine() {
  EndThread();
  if (Ready == 1) CloseQuiet(PackageFile);
}

bool tinstallengine::Prepare() {
  Completed = 0;
  Ready = 0;
  Entries.clear();
  if (!OpenForRead(PackageFile, PackagePath.empty() ? OwnFilePath() : PackagePath)) return false;

  auto fail = [this] {
    CloseQuiet(PackageFile);
    return false;
  };
  int32_t count = sizeof Header;
  if (ReadBlockAt(PackageFile, &Header, count, ArchiveOffset) < int32_t(sizeof Header)) return fail();

  // Positions of the tail and the entries are 32-bit, counted back from LicenseOffset.
  const int32_t tailPosition = int32_t(uint32_t(info_.LicenseOffset) - 8u);
  count = sizeof DirectoryTail;
  if (ReadBlockAt(PackageFile, &DirectoryTail, count, tailPosition) < int32_t(sizeof DirectoryTail))
    return fail();

  const int32_t entryCount = int32_t(DirectoryTail.FileCount);
  // Entries that cannot all lie in front of the tail mean a damaged package.
  if (entryCount > 0 && int64_t(entryCount) * int64_t(sizeof(TFileEntry)) > int64_t(tailPosition)) return fail();
  // The entries lie back to back in front of the tail, the last one nearest to it: one read takes
  // them all.
  if (entryCount > 0) {
    const int32_t bytes = entryCount * int32_t(sizeof(TFileEntry));
    auto directory = std::make_unique<uint8_t[]>(std::size_t(bytes));
    count = bytes;
    if (ReadBlockAt(PackageFile, directory.get(), count, tailPosition - bytes) < bytes) return fail();
    for (int32_t i = 0; i < entryCount; ++i) {
      auto entry = std::make_unique<TFileEntry>();
      std::memcpy(entry.get(), directory.get() + std::size_t(i) * sizeof(TFileEntry), sizeof(TFileEntry));
      Entries.push_back(std::move(entry));
    }
  }
  // A package marked UTF-8 whose names are not cannot be read: refused before anything is written.
  const bool utf8 = HasUtf8TextMarker(info_);
  for (const auto& entry : Entries)
    if (!IsPackageText(utf8, ShortStringView(entry->FileName)) || !IsPackageText(utf8, ShortStringView(entry->SubFolder)) ||
        !IsPackageText(utf8, ShortStringView(entry->AbsoluteFolder))) {
      CloseQuiet(PackageFile);
      return false;
    }
  PackageBytes = FileSize64(PackageFile);

  Ready = 1;
  if ((Header.Compressed & 0xFF) == 1) Decompressor = std::make_unique<tsmufflz>();
  DataBuffer = std::make_unique<uint8_t[]>(kBlockBufferBytes);
  SpareBuffer = std::make_unique<uint8_t[]>(kBlockBufferBytes);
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
  const TFileEntry& entry = *Entries.at(std::size_t(index));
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
  // Files come folder by folder: a folder made or found for the file before needs no new look.
  if (folder != readyFolder_ && !Journal.ForceFolder(folder)) {
    StatusText = kUnableToCreateFolder;
    return false;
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
  const int64_t archiveOffset = int32_t(info_.ArchiveOffset);
  // The first block lies inside the setup file; an offset beyond it is damage, not a position.
  if (entry.DataOffset > uint64_t(std::max<int64_t>(PackageBytes, 0)) ||
      !Seek64(PackageFile, archiveOffset + int64_t(entry.DataOffset)))
    return FailFile(target, temp, kSeekFailed);
  // Where the reads have got to, counted here rather than asked of the system for every block.
  int64_t position = archiveOffset + int64_t(entry.DataOffset);

  const std::optional<uint32_t> expectedCrc = ReadContentCrc(entry);
  Crc32 crc;
  for (;;) {
    PauseGate();
    int32_t count = sizeof BlockHeader;
    if (ReadBlock(PackageFile, &BlockHeader, count) < int32_t(sizeof BlockHeader)) break;
    position += int32_t(sizeof BlockHeader);
    if (BlockHeader.BitCount == 0) break;
    if (BlockHeader.Tag != kBlockTag) return FailFile(target, temp, kFileCorrupt);

    // Blocks beyond what the buffers hold, or compressed where no decoder exists, are damage.
    const int64_t dataBytes = PaddedBlockBytes(BlockHeader.BitCount, 64);
    const bool compressed = BlockHeader.Compressed == 1;
    if (dataBytes > kBlockContentBytes || (compressed && Decompressor == nullptr))
      return FailFile(target, temp, kFileCorrupt);

    if (Header.Encrypted == 1 && Cipher == nullptr) return FailFile(target, temp, kNoPassword);
    int32_t n = int32_t(dataBytes);
    count = n;
    if (ReadBlock(PackageFile, DataBuffer.get(), count) < n) return FailFile(target, temp, kShortRead);
    position += n;
    if (Header.Encrypted == 1) DecryptBlockData(*Cipher, DataBuffer.get(), n, entry.IVLeft, entry.IVRight);
    if (compressed) {
      uint32_t length = BlockHeader.BitCount;
      if (!Decompressor->DecodeBlock(DataBuffer.get(), std::size_t(n), SpareBuffer.get(), length))
        return FailFile(target, temp, kFileCorrupt);  // more than a block's worth of output
      std::swap(DataBuffer, SpareBuffer);
      n = int32_t(length);
    }
    if (!WriteBlock(target, DataBuffer.get(), n)) return FailFile(target, temp, kWriteFailed);
    if (expectedCrc) crc.Update(DataBuffer.get(), std::size_t(n));
    BytesWritten += n;
    if (BlockHeader.LastBlock == 1) break;

    const int64_t done = position - archiveOffset;
    const int64_t total = PackageBytes - archiveOffset;
    // The wizard hears of a new value only: a call to the UI thread per block costs more than the
    // block.
    const int32_t percent = Proportion(done, total, 90);
    if (total > 0 && percent != Progress) SetProgressAndShow(percent);
  }

  CloseQuiet(target);
  if (expectedCrc && (crc.Value() != *expectedCrc || uint64_t(BytesWritten) != entry.OriginalSize))
    return FailFile(target, temp, kFileCorrupt);
  if (!Journal.PlaceFile(temp, path)) return FailFile(target, temp, kUnableToCreateFile);
  // A new file has the archive attribute already, which is what nearly every entry asks for.
  if (entry.Attributes != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributesW(Widen(path).c_str(), entry.Attributes);
  InstalledBytes += uint64_t(BytesWritten);
  LogLine({"File: ", path, " (", Decimal(uint64_t(BytesWritten)), " bytes)"});
  StatusText = kExtracted;
  return true;
}

// A run that fails, or is cancelled, removes what it wrote and puts back what it replaced before
// the wizard hears of it; the wizard reads Failed, and Terminated() for a cancelled run.
void tinstallengine::Execute() {
  Overwrite = 1;
  Failed = 0;
  LogLine({"Installing ", texts_.ProgramName(), " version ", texts_.Version(), " from ",
           PackagePath.empty() ? OwnFilePath() : PackagePath, " into ", InstallDir});
  std::string normal;
  // The record and the uninstaller need the full path of the installed folder.
  if (NormaliseInstallFolder(InstallDir, normal) != FolderProblem::None ||
      AddBackslash(normal) != AddBackslash(InstallDir)) {
    StatusText = kUnusableFolder;
    Failed = 1;
  } else if (Header.Encrypted == 1 && Cipher == nullptr) {
    // An encrypted package needs its keyed cipher before any file is written.
    StatusText = kNoPassword;
    Failed = 1;
  } else if (Header.Encrypted == 1 && HasPasswordCheck(Header) && !PasswordCheckMatches(Header, *Cipher)) {
    StatusText = kWrongPassword;
    Failed = 1;
  } else {
    const int32_t count = int32_t(Entries.size());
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
  if (Failed != 0 || Terminated())
    LogLine(Terminated() ? "Cancelled: undoing the installation" : "Undoing the installation");
  else
    LogLine({"Installed ", Decimal(InstalledBytes), " bytes"});
  // The wizard waits for this report (a cancelled run keeps it on screen until then), so nothing
  // may end the run before it.
  if (Failed != 0 || Terminated())
    Journal.Rollback();
  else
    Journal.Commit();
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
  CloseQuiet(PackageFile);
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
  if (Terminated() || !step(WriteInstallRecord()) || !step(CreateShortcuts())) return;
  pause(200);
  SetProgressAndShow(100);
  pause(40);
}

// Copies the program part, the first ArchiveOffset bytes of the setup file, to kestrun.exe in the
// Windows folder. The copy is written under a temporary name and replaces the earlier uninstaller
// only when complete, so a failed copy leaves the one every installed product relies on.
bool tinstallengine::CopyUninstaller() {
  const int64_t programBytes = int32_t(info_.ArchiveOffset);
  const std::string windowsDir = GetWindowsDir();
  const std::string path = AddBackslash(windowsDir) + "kestrun.exe";
  CurrentPath = path;
  const std::string temp =
      programBytes > 0 && Seek64(PackageFile, 0) ? Journal.CreateTempFile(windowsDir, UninstallerFile) : "";
  bool complete = !temp.empty();
  for (int64_t position = 0; complete && position < programBytes;) {
    const int32_t wanted = int32_t(std::min<int64_t>(kBlockContentBytes, programBytes - position));
    int32_t count = wanted;
    const int32_t got = ReadBlock(PackageFile, DataBuffer.get(), count);
    // A signature of the setup file is not part of the copy: its header must not name one.
    if (position == 0 && got > 0) ClearCertificateTableBeyond(DataBuffer.get(), std::size_t(got), programBytes);
    if (got <= 0 || !WriteBlock(UninstallerFile, DataBuffer.get(), got)) {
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

bool tinstallengine::WriteFileList() {
  const std::string folder = RemoveBackslash(InstallDir);
  const std::string prefix = folder + "\\";
  const std::string path = prefix + kFileListName;
  CurrentPath = path;
  // A package without files still gets its folder, which holds the list.
  if (!Journal.ForceFolder(folder)) return false;
  InstalledFiles list;
  for (const std::string& file : Journal.PlacedFiles())
    if (file.size() > prefix.size() && SameText(file.substr(0, prefix.size()), prefix))
      list.files.push_back(file.substr(prefix.size()));
  for (const std::string& created : Journal.CreatedFolders()) {
    if (SameText(created, folder))
      list.folders.push_back(".");
    else if (created.size() > prefix.size() && SameText(created.substr(0, prefix.size()), prefix))
      list.folders.push_back(created.substr(prefix.size()));
    else if (IsParentFolder(created, folder))
      list.folders.push_back(created);
  }

  // An earlier installation's files stay the product's: a later uninstall removes them too.
  std::string earlierText;
  InstalledFiles earlier;
  if (ReadWholeFile(path, earlierText, kMaxFileListBytes) && ParseFileList(earlierText, folder, earlier, SystemAnsiToUtf8)) {
    InstalledFiles still;
    for (const std::string& name : earlier.files)
      if (RealFileExists(prefix + name)) still.files.push_back(name);
    for (const std::string& made : earlier.folders)
      if (made == "." || detail::FolderExists(IsParentFolder(made, folder) ? made : prefix + made))
        still.folders.push_back(made);
    MergeFileLists(list, still);
  }

  const std::string text = FormatFileList(list);
  PackageFileHandle file;
  const std::string temp = Journal.CreateTempFile(folder, file);
  if (temp.empty()) return false;
  bool written = WriteBlock(file, text.data(), int32_t(text.size()));
  CloseQuiet(file);
  written = written && Journal.PlaceFile(temp, path);
  if (!written) DeleteFileW(Widen(temp).c_str());
  return written;
}

}  // namespace kestrin
