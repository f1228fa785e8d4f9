#include "wizard/uninstall_procedure.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "helpers/file_list.h"
#include "helpers/file_system.h"
#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "helpers/protected_folders.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/file_access.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

constexpr char kRunKey[] = "software\\microsoft\\windows\\currentversion\\run\\";

std::string Cut(const std::string& text) { return text.size() > 255 ? text.substr(0, 255) : text; }

// A name that is empty or holds nothing but separators and blanks: as a registry key below the
// App Paths or Uninstall key it would name that key itself.
bool IsBlankName(const std::string& name) { return name.find_first_not_of("\\/ ") == std::string::npos; }

// A single folder name: not empty, not "." or "..", and no path separator that could lead
// elsewhere.
bool IsPlainFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos;
}

// The text between before and after.
std::string Between(const char* before, const std::string& text, const char* after) {
  return std::string(before).append(text).append(after);
}

// Logs what was done to path.
void LogPath(const char* what, const std::string& path) { LogLine(what + path); }

// Deletes path (a file or a whole folder) for good, without progress display or questions; the
// shell's own error messages stay on unless silent. True on success.
bool ShellDelete(HWND owner, const std::string& path, bool silent) {
  const WideText from(path);  // a list of one name: the text ends in two NULs
  SHFILEOPSTRUCTW operation = {};
  operation.hwnd = owner;
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | (silent ? FOF_NOERRORUI : 0);
  const bool deleted = SHFileOperationW(&operation) == 0;
  LogPath(deleted ? "Removed: " : "Not removed: ", path);
  return deleted;
}

// Deletes the registry key parent + name with everything below it.
void DeleteKey(HKEY root, const char* parent, const std::string& name) {
  const std::string path = parent + name;
  DeleteRegistryTree(root, path);
  LogLine(std::string("Removed registry key: ")
              .append(root == HKEY_CURRENT_USER   ? "HKEY_CURRENT_USER\\"
                      : root == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT\\"
                                                  : "HKEY_LOCAL_MACHINE\\")
              .append(path));
}

// Removes the files the list names and then the folders the installation made, deepest first and
// each only when empty. False, with nothing removed, when the list cannot be read.
bool RemoveListedFiles(const UninstallRecord& record, const std::string& folder, std::string& message) {
  const std::string base = AddBackslash(folder);
  const std::string listPath = base + record.fileList;
  std::string text;
  InstalledFiles list;
  if (!IsPlainFolderName(record.fileList) || !ReadWholeFile(listPath, text, kMaxFileListBytes) ||
      !ParseFileList(text, folder, list, SystemAnsiToUtf8)) {
    message = Between("The list of installed files \"", listPath, "\" could not be read. Nothing was uninstalled.");
    return false;
  }
  for (const std::string& file : list.files) {
    const std::string path = base + file;
    const WideText wide(path);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(wide.c_str())) LogPath("Removed file: ", path);
  }
  DeleteFileW(Widen(listPath).c_str());
  std::vector<std::string> folders;
  std::size_t longest = 0;
  for (const std::string& made : list.folders) {
    folders.push_back(made == "." ? folder : IsParentFolder(made, folder) ? made : base + made);
    longest = std::max(longest, folders.back().size());
  }
  // Deepest first, as a folder's path is longer than its parent's; paths of one length in the
  // list's order.
  for (std::size_t length = longest + 1; length-- > 0;) {
    for (const std::string& made : folders)
      if (made.size() == length && RemoveDirectoryW(Widen(made).c_str())) LogPath("Removed folder: ", made);
  }
  return true;
}

}  // namespace

RecordStatus ReadUninstallRecord(const std::string& mainExe, UninstallRecord& record, std::string& error) {
  // The record starts empty: mainExe and every field below (a check that none is missed).
  static_assert(sizeof(UninstallRecord) == 9 * sizeof(std::string), "a field of UninstallRecord is not cleared");
  for (std::string* field : {&record.programName, &record.installRoot, &record.startMenuFolder, &record.appDataFolder,
                             &record.desktop, &record.fileExtension, &record.fileClass, &record.fileList})
    field->clear();
  record.mainExe = Cut(mainExe);
  // Without a name the keys below would be the App Paths and Run keys themselves, which the
  // removal would delete for every program.
  if (IsBlankName(record.mainExe)) return RecordStatus::Missing;
  const std::string key = kAppPathsKey + record.mainExe;
  error.clear();
  // Reads value name of keyPath into field; the first failure is the error. Names that are shown
  // or make key names are cut to 255 characters.
  auto read = [&](std::string& field, HKEY root, const std::string& keyPath, const char* name, bool cut = false) {
    Result text = ReadRegistryString(root, keyPath, name, "");
    if (error.empty() && !text.error.empty()) error = text.error;
    field = cut ? Cut(text.value) : std::move(text.value);
  };
  read(record.programName, HKEY_LOCAL_MACHINE, key, "Displayname", true);
  read(record.installRoot, HKEY_LOCAL_MACHINE, key, "Path");
  read(record.startMenuFolder, HKEY_LOCAL_MACHINE, key, "Startpath", true);
  read(record.appDataFolder, HKEY_LOCAL_MACHINE, key, "AppData", true);
  read(record.desktop, HKEY_LOCAL_MACHINE, key, "desktop");
  read(record.fileExtension, HKEY_LOCAL_MACHINE, key, "fileassociations");
  if (!record.fileExtension.empty()) read(record.fileClass, HKEY_CLASSES_ROOT, record.fileExtension, "");
  read(record.fileList, HKEY_LOCAL_MACHINE, key, "Files");
  if (!error.empty()) return RecordStatus::Unreadable;
  if (record.installRoot.empty() || IsBlankName(record.programName)) return RecordStatus::Missing;
  return RecordStatus::Found;
}

RemovalOutcome RemoveInstallation(const UninstallRecord& record, HWND owner, bool silent) {
  RemovalOutcome outcome;
  const std::string folder = RemoveBackslash(record.installRoot);
  if (!record.fileList.empty()) {
    if (!RemoveListedFiles(record, folder, outcome.message)) {
      outcome.status = RemovalStatus::ListUnreadable;
      return outcome;
    }
  } else {
    // A record naming a drive root, the system's or the user's own folders would take far more
    // than the program with it: refuse, and remove nothing.
    if (IsProtectedFolder(folder)) {
      outcome.status = RemovalStatus::Refused;
      outcome.message = Between("The folder \"", record.installRoot,
                                "\" is not the program's own folder and will not be removed. Nothing was uninstalled.");
      return outcome;
    }
    if (!ShellDelete(owner, folder, silent)) {
      outcome.status = RemovalStatus::FolderNotDeleted;
      return outcome;
    }
  }

  // The group below Programs; an empty group name would name Programs itself, and one that climbs
  // or names a drive would lead elsewhere. A Start menu or application-data folder the registry
  // cannot give leaves what would be below it.
  const std::string group = RemoveBackslash(record.startMenuFolder);
  const Result startMenu = GetCommonStartMenu();
  if (IsSafeGroupPath(group) && startMenu.ok()) {
    const std::string programs = AddBackslash(RemoveBackslash(startMenu.value) + "\\Programs");
    ShellDelete(owner, programs + group, silent);
    RemoveDirectoryW(Widen(programs + "Veltrane").c_str());  // only when empty
  }
  const Result appData = GetAppDataFolder();
  if (appData.ok() && !appData.value.empty() && IsPlainFolderName(record.appDataFolder))
    ShellDelete(owner, AddBackslash(appData.value) + record.appDataFolder, silent);

  // Both were read from the App Paths key before it is deleted.
  if (!record.desktop.empty() && DeleteFileW(Widen(record.desktop).c_str()))
    LogPath("Removed shortcut: ", record.desktop);
  if (!record.fileExtension.empty()) {
    DeleteKey(HKEY_CLASSES_ROOT, "", record.fileClass);
    DeleteKey(HKEY_CLASSES_ROOT, "", record.fileExtension);
  }
  DeleteKey(HKEY_LOCAL_MACHINE, kUninstallKey, record.programName);
  DeleteKey(HKEY_LOCAL_MACHINE, kAppPathsKey, record.mainExe);
  DeleteKey(HKEY_CURRENT_USER, kRunKey, record.mainExe);

  outcome.folderKept = detail::FolderExists(folder);
  if (outcome.folderKept) LogPath("Kept folder (it holds files that were not installed): ", folder);
  return outcome;
}

std::string KeptFolderText(const UninstallRecord& record) {
  return Between("The folder \"", RemoveBackslash(record.installRoot),
                 "\" was kept, because it holds files that were not installed with ")
      .append(record.programName)
      .append(".");
}

}  // namespace kestrin
