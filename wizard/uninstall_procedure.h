// Uninstalling, shared by the wizard and the silent run: reading the installation record of a main
// program, every value the removal needs, and removing the installation. No window is involved
// beyond the owner of the shell's own error messages.
#pragma once

#include <windows.h>

#include <string>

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
};

enum class RecordStatus {
  Found,
  Missing,     // no record, or one without a name or folder: nothing to uninstall
  Unreadable,  // a value cannot be read (of the wrong type); error says which
};

// Reads the record from the App Paths key of mainExe (cut to 255 characters), all of it before
// anything is removed.
RecordStatus ReadUninstallRecord(const std::string& mainExe, UninstallRecord& record, std::string& error);

enum class RemovalStatus {
  Removed,
  Refused,           // a whole-folder removal of a protected folder; nothing removed
  ListUnreadable,    // the list of installed files cannot be read; nothing removed
  FolderNotDeleted,  // the installed folder could not be deleted; nothing else removed
};

struct RemovalOutcome {
  RemovalStatus status = RemovalStatus::Removed;
  std::string message;      // for Refused and ListUnreadable
  bool folderKept = false;  // Removed, but the folder holds files that were not installed with it
};

// Removes the installation: the listed files and the folders the installation made (or, for a
// record without a list, the whole folder unless it is or holds a protected folder), the Start
// menu group, the application data, the desktop shortcut, a file association and the registry
// keys. owner is the window the shell's error messages belong to; silent suppresses them.
RemovalOutcome RemoveInstallation(const UninstallRecord& record, HWND owner, bool silent);

// The finish page's text about a kept folder.
std::string KeptFolderText(const UninstallRecord& record);

}  // namespace kestrin
