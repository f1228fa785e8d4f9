// Uninstalling, shared by the wizard and the silent run: reading the installation record of a main
// program, every value the removal needs, and removing the installation. No window is involved
// beyond the owner of the shell's own error messages.
#pragma once

#include <windows.h>

#include <string>

#include "helpers/files_in_use.h"
#include "helpers/install_scope.h"

namespace kestrin {

struct UninstallRecord {
  std::string mainExe;          // the name after "-ui", at most 255 characters
  std::string programName;      // "Displayname", at most 255 characters
  std::string installRoot;      // "Path": the installed folder
  std::string startMenuFolder;  // "Startpath", at most 255 characters
  std::string appDataFolder;    // "AppData", at most 255 characters
  std::string desktop;          // the desktop shortcut
  std::string fileExtension;    // a registered file extension, and its class
  std::string fileClass;
  std::string fileList;  // name of the list of installed files in the installed folder; "" for none
  // What the installation made outside its folder ("Owned", engine/install_engine.h: OwnedEntries);
  // "" for a record of an earlier Kestrin, which did not keep it.
  std::string owned;
};

enum class RecordStatus {
  Found,
  Missing,       // no record, or one without a name or folder: nothing to uninstall
  Unreadable,    // a value cannot be read (of the wrong type); error says which
  OtherProduct,  // the record of mainExe is another product's; error says so
};

// Reads the record from the App Paths key of mainExe (cut to 255 characters), all of it before
// anything is removed. With product given (the uninstall command names it), a record of another
// product, which installed a main program of the same name later, is not this one's.
RecordStatus ReadUninstallRecord(const InstallScope& scope, const std::string& mainExe, const std::string& product, UninstallRecord& record,
                                 std::string& error);

// The record's "Language" value: the texts of the language the product was installed in
// (package/ui_texts.h: RecordedLanguage), "" when there are none.
std::string ReadRecordedLanguage(const InstallScope& scope, const std::string& mainExe);

enum class RemovalStatus {
  Removed,
  Refused,         // the folder is not known to be the program's own; nothing removed
  ListUnreadable,  // the list of installed files cannot be read; nothing removed
  Incomplete,      // files of the program are left; the rest of the record stays for another try
  Cancelled,       // files were in use and the question's answer was Cancel; nothing removed
};

struct RemovalOutcome {
  RemovalStatus status = RemovalStatus::Removed;
  std::string message;      // for every status but Removed
  bool folderKept = false;  // Removed, but the folder holds files that were not installed with it
  bool restartNeeded = false;  // files in use are removed when Windows restarts
  // A per-user installation was removed by its own uninstaller, which is to go when the program
  // ends (RemoveUninstallerLater).
  bool removeUninstaller = false;
};

// Removes the installation: the listed files (but those another product's list in the folder names
// too) and the folders the installation made (or, for a record without a list, the whole folder
// when it holds the main program and is no protected folder), then, when nothing of those is left,
// what it made outside the folder: its shortcuts, the Start menu group and its folders once empty,
// the application data when the product made it; then the desktop shortcut, a file association
// and the registry keys. Of a record without what it made (an earlier Kestrin's) only the main and
// the uninstall shortcut go by their names, and the group and the application data only when
// empty. Every removal passes helpers/write_gate.h: links are never followed, and no shared folder
// goes. Listed files that programs hold are first put to question.
RemovalOutcome RemoveInstallation(const InstallScope& scope, const UninstallRecord& record, InUseQuestion& question);

// The finish page's text about a kept folder.
std::string KeptFolderText(const UninstallRecord& record);

}  // namespace kestrin
