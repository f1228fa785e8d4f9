#include "engine/install_engine.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "helpers/paths.h"
#include "helpers/system_locations.h"
#include "package/crc32.h"
#include "package/package_extensions.h"

namespace kestrin {

namespace {

constexpr char kUnableToCreateFolder[] = "Unable to create destination directory for file!";
constexpr char kFileExists[] = "File already exists";
constexpr char kUnableToCreateFile[] = "Unable to create file";
constexpr char kSeekFailed[] = "Could not read from VKF file. Perhaps another file is writing to it?";
constexpr char kFileCorrupt[] = "File corrupt";
constexpr char kShortRead[] = "Could not read from VKF file.  Perhaps another file is writing to it.";
constexpr char kWriteFailed[] = "Error writing to file.  File may be in use by another program.";
constexpr char kExtracted[] = "Extracted";
constexpr char kNoPassword[] = "The install package is encrypted and no password was given.";
constexpr char kWrongPassword[] = "The password does not match the install package.";

std::string OwnFilePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// A file name must name one file inside its folder; a subfolder must stay below the destination,
// so it starts with a backslash (it is appended to the folder's name) and never climbs with "..".
bool IsSafeEntryPath(const std::string& fileName, const std::string& subFolder) {
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of("\\/:") != std::string::npos)
    return false;
  if (!subFolder.empty() && subFolder.front() != '\\') return false;
  std::size_t start = 0;
  while (start <= subFolder.size()) {
    std::size_t end = subFolder.find_first_of("\\/", start);
    if (end == std::string::npos) end = subFolder.size();
    if (std::string_view(subFolder).substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

tinstallengine::tinstallengine(const TInstallInfo& installInfo, InstallHost* host)
    : info_(installInfo), host_(host) {}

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
    std::reverse(Entries.begin(), Entries.end());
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
  for (int32_t i = 1; i <= entryCount; ++i) {
    auto entry = std::make_unique<TFileEntry>();
    const int32_t position = int32_t(uint32_t(tailPosition) - uint32_t(i) * uint32_t(sizeof(TFileEntry)));
    count = sizeof(TFileEntry);
    if (ReadBlockAt(PackageFile, entry.get(), count, position) < int32_t(sizeof(TFileEntry))) return fail();
    Entries.push_back(std::move(entry));  // read backwards: reversed into file order below
  }
  std::reverse(Entries.begin(), Entries.end());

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

bool tinstallengine::FailFile(PackageFileHandle& target, const char* text) {
  StatusText = text;
  CloseQuiet(target);
  return false;
}

bool tinstallengine::ExtractFile(int32_t index) {
  const TFileEntry& entry = *Entries.at(std::size_t(index));
  const std::string fileName = ReadShortString(entry.FileName);
  const std::string subFolder = ReadShortString(entry.SubFolder);
  if (!InstallDir.empty() && !IsSafeEntryPath(fileName, subFolder)) {
    StatusText = kFileCorrupt;
    return false;
  }

  const std::string folder = InstallDir.empty() ? AddBackslash(ReadShortString(entry.AbsoluteFolder))
                                                : AddBackslash(RemoveBackslash(InstallDir) + subFolder);
  if (!ForceDirectory(folder)) {
    StatusText = kUnableToCreateFolder;
    return false;
  }
  const std::string path = folder + fileName;
  CurrentPath = path;
  BytesWritten = 0;
  CurrentSize = entry.OriginalSize;
  if (Overwrite == 0 && RealFileExists(path)) {
    StatusText = kFileExists;
    return false;
  }

  PackageFileHandle target;
  if (!CreateForWrite(target, path)) {
    StatusText = kUnableToCreateFile;
    return false;
  }
  const int64_t archiveOffset = int32_t(info_.ArchiveOffset);
  // Read failures fail the file; the run then tells the wizard, like any other failure.
  if (!Seek64(PackageFile, archiveOffset + int64_t(entry.DataOffset))) return FailFile(target, kSeekFailed);

  const std::optional<uint32_t> expectedCrc = ReadContentCrc(entry);
  Crc32 crc;
  for (;;) {
    PauseGate();
    int32_t count = sizeof BlockHeader;
    if (ReadBlock(PackageFile, &BlockHeader, count) < int32_t(sizeof BlockHeader)) break;
    if (BlockHeader.BitCount == 0) break;
    if (BlockHeader.Tag != kBlockTag) return FailFile(target, kFileCorrupt);

    // Blocks beyond what the buffers hold, or compressed where no decoder exists, are damage.
    const int64_t dataBytes = PaddedBlockBytes(BlockHeader.BitCount, 64);
    const bool compressed = BlockHeader.Compressed == 1;
    if (dataBytes > kBlockContentBytes || (compressed && Decompressor == nullptr))
      return FailFile(target, kFileCorrupt);

    if (Header.Encrypted == 1 && Cipher == nullptr) return FailFile(target, kNoPassword);
    int32_t n = int32_t(dataBytes);
    count = n;
    if (ReadBlock(PackageFile, DataBuffer.get(), count) < n) return FailFile(target, kShortRead);
    if (Header.Encrypted == 1) DecryptBlockData(*Cipher, DataBuffer.get(), n, entry.IVLeft, entry.IVRight);
    if (compressed) {
      uint32_t length = BlockHeader.BitCount;
      if (!Decompressor->DecodeBlock(DataBuffer.get(), std::size_t(n), SpareBuffer.get(), length))
        return FailFile(target, kFileCorrupt);  // more than a block's worth of output
      std::swap(DataBuffer, SpareBuffer);
      n = int32_t(length);
    }
    if (!WriteBlock(target, DataBuffer.get(), n)) return FailFile(target, kWriteFailed);
    if (expectedCrc) crc.Update(DataBuffer.get(), std::size_t(n));
    BytesWritten += n;
    if (BlockHeader.LastBlock == 1) break;

    const int64_t done = FilePos64(PackageFile) - archiveOffset;
    const int64_t total = FileSize64(PackageFile) - archiveOffset;
    if (total > 0) SetProgressAndShow(int32_t(90 * done / total));
  }

  CloseQuiet(target);
  if (expectedCrc && (crc.Value() != *expectedCrc || uint64_t(BytesWritten) != entry.OriginalSize)) {
    StatusText = kFileCorrupt;
    return false;
  }
  SetFileAttributesA(path.c_str(), entry.Attributes);
  StatusText = kExtracted;
  return true;
}

void tinstallengine::Execute() {
  Overwrite = 1;
  Failed = 0;
  try {
    // An encrypted package needs its keyed cipher before any file is written.
    if (Header.Encrypted == 1 && Cipher == nullptr) {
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
    if (Terminated()) return;
    if (Failed == 0) Finish();
  } catch (...) {
    // An error of the registry or shell layer ends the run as a failure the wizard hears of.
    Failed = 1;
  }
  Synchronize(&tinstallengine::NotifyDone);
  Completed = 1;
}

void tinstallengine::Finish() {
  Sleep(100);
  SetProgressAndShow(90);
  CopyUninstaller();
  CloseQuiet(UninstallerFile);
  CloseQuiet(PackageFile);
  SetProgressAndShow(95);
  WriteInstallRecord();
  CreateShortcuts();
  Sleep(200);
  SetProgressAndShow(100);
  Sleep(40);
}

// Copies the program part, the first ArchiveOffset bytes of the setup file, to kestrun.exe in the
// Windows folder. A copy that cannot be completed is removed rather than left as a broken
// uninstaller.
void tinstallengine::CopyUninstaller() {
  const int64_t programBytes = int32_t(info_.ArchiveOffset);
  if (!Seek64(PackageFile, 0)) return;
  const std::string path = AddBackslash(GetWindowsDir()) + "kestrun.exe";
  if (!CreateForWrite(UninstallerFile, path)) return;
  bool complete = true;
  for (int64_t position = 0; position < programBytes;) {
    const int32_t wanted = int32_t(std::min<int64_t>(kBlockContentBytes, programBytes - position));
    int32_t count = wanted;
    const int32_t got = ReadBlock(PackageFile, DataBuffer.get(), count);
    if (got <= 0 || !WriteBlock(UninstallerFile, DataBuffer.get(), got)) {
      complete = false;
      break;
    }
    position += got;
  }
  CloseQuiet(UninstallerFile);
  if (!complete) DeleteFileA(path.c_str());
}

}  // namespace kestrin
