// The install engine: a worker thread that extracts every packaged file, then writes the
// uninstaller, the installation record and the shortcuts, and tells the wizard how it went.
//
// Calling order: construct (suspended) -> Prepare -> set InstallDir and Cipher -> Resume. The engine reaches the wizard only through its InstallHost, whose two calls run on the
// UI thread through Synchronize while the engine waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/install_journal.h"
#include "engine/install_record.h"
#include "helpers/file_list.h"
#include "helpers/files_in_use.h"
#include "package/cipher.h"
#include "package/file_access.h"
#include "package/package_reader.h"
#include "package/package_text.h"
#include "package/records.h"
#include "platform/registry_ini.h"
#include "platform/thread.h"

namespace kestrin {

// Why a file or folder of the run could not be made, for the log's error line.
inline constexpr char kUnableToCreateFolder[] = "Unable to create destination directory for file!";
inline constexpr char kUnableToCreateFile[] = "Unable to create file";
// A link or junction on the way below the installed folder, or a Start menu group that is a
// folder of Windows' own or of many programs: the run writes nothing there.
inline constexpr char kLinkOnTheWay[] = "A link or junction leads elsewhere";
inline constexpr char kSharedGroup[] = "The Start menu group is a folder of Windows or of many programs";

// The wizard's side of an installation; its question about files in use runs on the UI thread too.
class InstallHost : public InUseQuestion {
 public:
  virtual void SetProgress(int32_t position) = 0;  // the progress bar, 0 to 100
  virtual void InstallDone() = 0;                  // reads the engine's Failed and RestartNeeded

 protected:
  ~InstallHost() = default;
};

class tinstallengine : public TThread, private ContentSink, private InUseQuestion {
 public:
  // installInfo is the wizard's settings record and texts its texts in UTF-8; the engine reads
  // them and never changes them. It installs for whom scope says, its record in scope's view.
  tinstallengine(const TInstallInfo& installInfo, const InstallTexts& texts, InstallHost* host,
                 const InstallScope& scope = {});
  ~tinstallengine() override;

  // Opens the setup file a second time and loads the archive header and the whole directory.
  bool Prepare();
  // The packaged files' reader; after Prepare, its Entries are the directory.
  PackageReader Reader;
  // Extracts the entry at index; true when the file was written completely.
  bool ExtractFile(int32_t index);
  void ShowProgress();  // UI thread
  void NotifyDone();    // UI thread
  // Steps of the finishing phase: the registry record of the installation, then the Start menu
  // group with its shortcuts and the desktop shortcut. Each stops at its first error and says why.
  Result WriteInstallRecord();
  Result CreateShortcuts();
  // kestrun.exe in its folder: the Windows folder, or the installed folder for a per-user installation.
  std::string UninstallerFolder() const;
  std::string UninstallerPath() const;
  // The list of the files and folders this installation made in and around InstallDir, merged
  // with the list an earlier installation of this product left there; written into InstallDir
  // under this product's own name (FileListNameFor), beside other products' lists.
  bool WriteFileList();
  // The record's "Owned" value: what this installation, and an earlier one of this product, made
  // outside InstallDir, which the uninstaller removes and nothing else: 'L' + a shortcut file,
  // 'D' + a folder it made (the Start menu group and the folders above it), and 'A' when the
  // application-data folder is the product's (it did not exist before the product was first
  // installed); '|' between the entries. Written after the shortcuts.
  Result WriteOwnership();

  PackageFileHandle UninstallerFile;
  // Keyed by whoever knows the password; handed to Reader, which owns it, when the run starts.
  std::unique_ptr<CipherContext> Cipher;
  std::string GroupFolder;
  std::string CurrentPath;
  uint64_t CurrentSize = 0;
  int64_t BytesWritten = 0;
  uint64_t InstalledBytes = 0;  // all files extracted so far
  uint8_t Overwrite = 0;
  std::string InstallDir;
  // For whom it installs, and the record's registry view.
  const InstallScope Scope;
  uint8_t Ready = 0;
  std::string StatusText;
  int32_t Progress = 0;
  uint8_t Completed = 0;
  uint8_t Failed = 0;
  std::unique_ptr<TRegIniFile> RegFile;  // exists only while the record is written

  // The setup file to read; empty means the running program's own file.
  std::string PackagePath;
  // Everything this run has written, to be undone when it fails or is cancelled.
  InstallJournal Journal;
  // No one watches the run (/S): the finishing phase does not pause for the progress bar.
  bool Unattended = false;
  // The run succeeded, and files in use are replaced or removed when Windows restarts.
  bool RestartNeeded = false;

 protected:
  void Execute() override;
  // The finishing phase: uninstaller copy, installation record, shortcuts, progress 90 to 100.
  // Kept out of line: merged into Execute, the two take some hundred bytes more code than apart.
  [[gnu::noinline]] void Finish();

 private:
  void SetProgressAndShow(int32_t value);
  // False when kestrun.exe could not be written; the earlier one, if any, is left as it was.
  bool CopyUninstaller();
  bool FailFile(PackageFileHandle& target, const std::string& temp, const char* text);
  // Writes the content the reader hands over into the file being extracted.
  bool Take(const uint8_t* data, std::size_t size) override;

  // Before anything is written: the earlier installation in this folder and its list, then the
  // files that programs hold among those the run replaces or removes. False when cancelled.
  bool LookBeforeWriting();
  InUseAnswer AskInUse(const std::string& holders) override;
  void AskHost();  // UI thread

  const TInstallInfo& info_;
  const InstallTexts& texts_;
  InstallHost* host_;
  std::string readyFolder_;  // the folder the last file went into
  PackageFileHandle* target_ = nullptr;  // the file being extracted
  bool upgrade_ = false;     // the record names this product installed in InstallDir
  InstalledFiles earlier_;   // this product's list found in InstallDir
  const std::string listName_;  // this product's list's name
  std::string oldList_;      // upgrading: the earlier list's name when it was another (an earlier Kestrin's)
  InstallRecord earlierRecord_;  // the earlier installation's record
  bool own_ = false;              // ... and it is this product's
  std::string ownedLinks_;   // the shortcuts written, as Owned entries
  InstalledFiles dropped_;   // upgrading: the earlier files this package does not carry, and its folders
  FilesInUse inUse_;
  std::string holders_;      // the question's holders, and its answer
  InUseAnswer answer_ = InUseAnswer::Cancel;
};

}  // namespace kestrin
