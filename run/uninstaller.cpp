#include <cstdlib>

#include "run/uninstaller.h"

#include <algorithm>
#include <vector>

#include "engine/install_journal.h"
#include "helpers/file_list.h"
#include "helpers/file_system.h"
#include "helpers/files_in_use.h"
#include "helpers/install_log.h"
#include "helpers/listed_removal.h"
#include "helpers/paths.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "helpers/write_gate.h"
#include "package/file_access.h"
#include "package/name_rule.h"
#include "package/ui_texts.h"
#include "package/windows_folder_names.h"
#include "package/wide_text.h"
#include "run/install_place.h"

namespace kestrin {

namespace {

constexpr char kRunKey[] = "software\\microsoft\\windows\\currentversion\\run\\";

// One name, which the rule for names lets be used: no path that could lead elsewhere.
bool IsPlainName(const std::string& name) { return CheckName(name) == NameFault::None; }

// Logs what was done to path.
void LogPath(const char* what, const std::string& path) { LogLine({what, path}); }

// Deletes the registry key parent + name with everything below it.
void DeleteKey(HKEY root, REGSAM view, const char* parent, const std::string& name) {
  const std::string path = parent + name;
  DeleteRegistryTree(root, path, view);
  LogLine({"Removed registry key: ",
           root == HKEY_CURRENT_USER   ? "HKEY_CURRENT_USER\\"
           : root == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT\\"
                                       : "HKEY_LOCAL_MACHINE\\",
           path});
}

// A key of HKEY_CLASSES_ROOT that only describes one file type: an extension (".ext") when
// extension is set, otherwise a program identifier; never a key below another, nor one of the
// shell's own keys, which every program relies on.
bool IsFileTypeKey(const std::string& name, bool extension) {
  if (name.empty() || (name[0] == '.') != extension || name.find_first_of("\\/*") != std::string::npos ||
      name.find_first_not_of(". ") == std::string::npos)
    return false;
  for (const char* shell : {".exe", ".lnk", "exefile", "lnkfile", "CLSID", "Interface", "TypeLib", "AppID",
                            "Directory", "Folder", "Drive", "AllFilesystemObjects", "SystemFileAssociations",
                            "Applications"})
    if (SameTextIgnoringCase(name, shell)) return false;
  return true;
}

// The desktop shortcut a record may name: a link file directly in the user's desktop folder.
bool IsDesktopLink(const std::string& path) {
  const std::size_t cut = path.rfind('\\');
  const Result desktop = GetDesktopFolder();
  return cut != std::string::npos && path.size() > cut + 4 && desktop.ok() && !desktop.value.empty() &&
         SameTextIgnoringCase(path.substr(path.size() - 4), ".lnk") &&
         SameTextIgnoringCase(path.substr(0, cut), RemoveBackslash(desktop.value));
}

// Removes the files the list names and then the folders the installation made, deepest first and
// each only when empty, never through a link and never a protected folder, once no program holds
// them or the question has said what to do. A file that stays is reported.
RemovalStatus RemoveListedFiles(const InstallScope& scope, const InstallRecord& record, const std::string& folder, std::string& message,
                                InUseQuestion& question, bool& restartNeeded) {
  const std::string base = AddBackslash(folder);
  const std::string listPath = base + record.fileList;
  std::string text;
  InstalledFiles list;
  // An uninstall that was killed after the list had gone noted it before: it is run again.
  if (!IsPlainName(record.fileList) ||
      (!ReadWholeFile(listPath, text, kMaxFileListBytes) && (text = NotedRemovalList(record.programName, scope)).empty()) ||
      !ParseFileList(text, folder, list, SystemAnsiToUtf8)) {
    message = FormatText(file_list_unreadable, listPath);
    return RemovalStatus::ListUnreadable;
  }
  // A file that another product in the folder installed too stays that product's.
  std::vector<std::string> theirs;
  OtherProductsFiles(folder, record.fileList, theirs);
  DropFilesNamedIn(list.files, theirs);
  // Programs that hold the files are closed, or the user waits or cancels, before anything goes.
  FilesInUse inUse;
  if (!inUse.Settle(base, list.files, question)) return RemovalStatus::Cancelled;
  // From here on the removal goes forward: noted, so that a killed uninstall can be run again to
  // its end. Replacements an earlier run left waiting for the restart would bring files back.
  if (!NoteRemoval(record.programName, text, scope)) LogLine("The list of installed files could not be noted");
  TakeBackPendingMoves(folder, {}, {});
  const ListedRemoval removal = RemoveListed(folder, list, listPath);
  StopPointForTest('L');
  restartNeeded = removal.scheduled;
  const std::size_t left = removal.left;
  message = removal.firstLeft;
  if (left == 0) return RemovalStatus::Removed;
  char number[12];
  message = FormatText(left > 1 ? files_left : file_left, message, _ultoa(static_cast<unsigned long>(left - 1), number, 10));
  return RemovalStatus::Incomplete;
}

// Removes a shortcut file of the product's, and logs it.
void RemoveShortcut(const std::string& path) {
  if (RealFileExists(path) && RemoveOwnFile(path)) LogPath("Removed shortcut: ", path);
}

// What the installation made outside its folder, as far as it is known to be the installation's.
// A record of this Kestrin names its shortcuts, the folders it made (the group, and the folders
// above it that it made) and whether the application data is the product's; one of an earlier
// Kestrin names none of that, so only what is certainly the product's goes: its main and uninstall
// shortcuts by their names, then the group and its parents below Programs, and the application
// data, each only when empty. A Start menu or application-data folder the registry cannot give
// leaves what would be below it.
void RemoveMadeOutside(const InstallScope& scope, const InstallRecord& record) {
  const Result startMenu = GetCommonStartMenu(scope);
  const Result appData = GetAppDataFolder();
  // A folder of Windows' own is no product's, whatever the registry says of the shell's folders.
  const std::string appDataFolder = appData.ok() && !appData.value.empty() && IsPlainName(record.appDataFolder)
                                        ? AddBackslash(appData.value) + record.appDataFolder
                                        : "";
  const bool appDataOwn = !appDataFolder.empty() && !BeginsWithWindowsFolder(record.appDataFolder);
  if (!appDataFolder.empty() && !appDataOwn) LogPath("Not removed, a folder of Windows or of many programs: ", appDataFolder);
  // The group below Programs; an empty group name would name Programs itself, and one that climbs
  // or names a drive would lead elsewhere.
  const std::string group = RemoveBackslash(record.startMenuFolder);
  const bool groupKnown = CheckPath(group, PathForm::Group) == NameFault::None && startMenu.ok();
  const std::string programs = AddBackslash(RemoveBackslash(startMenu.value) + "\\Programs");
  if (record.owned.empty()) {
    if (groupKnown) {
      // A group below a linked folder ("Vendor" a link) lies elsewhere.
      std::string clear;
      const std::string relative = group.substr(group[0] == '\\');
      if (ReachedWithoutLink(programs, relative + "\\", clear)) {
        const std::string folder = programs + relative + "\\";
        const std::string name = TrimName(record.programName);
        for (const std::string& caption : {record.programName, FormatText(uninstall_shortcut, name)})
          RemoveShortcut(folder + StripInvalidNameChars(caption) + ".lnk");
        // The group and the folders above it below Programs, each only when empty.
        for (std::string made = RemoveBackslash(folder); made.size() > programs.size() && !BeginsWithWindowsFolder(relative);
             made.resize(made.rfind('\\')))
          if (!RemoveEmptyFolder(made)) break;
      }
    }
    if (appDataOwn) RemoveEmptyFolder(appDataFolder);
  } else {
    // Entries: 'L' a shortcut file, 'D' a folder made, 'A' the application data; '|' between them.
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= record.owned.size()) {
      std::size_t end = record.owned.find('|', start);
      if (end == std::string::npos) end = record.owned.size();
      const std::string entry = record.owned.substr(start, end - start);
      start = end + 1;
      const std::string path = entry.size() > 1 ? entry.substr(1) : "";
      if (entry[0] == 'L' && path.size() > 4 && SameTextIgnoringCase(path.substr(path.size() - 4), ".lnk")) {
        RemoveShortcut(path);
      } else if (entry[0] == 'D' && !path.empty()) {
        folders.push_back(path);
      } else if (entry == "A" && appDataOwn) {
        RemoveOwnTree(appDataFolder);
      }
    }
    // Deepest first: a folder's path is longer than its parent's.
    std::size_t longest = 0;
    for (const std::string& made : folders) longest = std::max(longest, made.size());
    for (std::size_t length = longest; length > 0; --length)
      for (const std::string& made : folders)
        if (made.size() == length) RemoveEmptyFolder(made);
  }
  if (groupKnown) RemoveDirectoryW(Widen(programs + "Veltrane").c_str());  // only when empty
}

}  // namespace

RemovalOutcome RemoveInstallation(const InstallScope& scope, const InstallRecord& record, InUseQuestion& question) {
  RemovalOutcome outcome;
  const std::string folder = RemoveBackslash(record.installRoot);
  if (!record.fileList.empty()) {
    outcome.status = RemoveListedFiles(scope, record, folder, outcome.message, question, outcome.restartNeeded);
    if (outcome.status != RemovalStatus::Removed) return outcome;
  } else {
    // A record without a list removes the folder as a whole: only one that holds the program, and
    // never a drive root, the system's or the user's own folders, which hold far more.
    if (!IsPlainName(record.mainExe) || !RealFileExists(AddBackslash(folder) + record.mainExe) ||
        IsSharedFolder(folder)) {
      outcome.status = RemovalStatus::Refused;
      outcome.message = FormatText(not_own_folder, record.installRoot);
      return outcome;
    }
    if (!RemoveOwnTree(folder)) {
      outcome.status = RemovalStatus::Incomplete;
      outcome.message = FormatText(file_left, folder);
      return outcome;
    }
  }

  RemoveMadeOutside(scope, record);

  // Both were read from the App Paths key before it is deleted.
  if (IsDesktopLink(record.desktop)) RemoveShortcut(record.desktop);
  if (IsFileTypeKey(record.fileExtension, true)) {
    if (IsFileTypeKey(record.fileClass, false)) DeleteKey(HKEY_CLASSES_ROOT, 0, "", record.fileClass);
    DeleteKey(HKEY_CLASSES_ROOT, 0, "", record.fileExtension);
  }
  DeleteKey(scope.RecordRoot(), scope.view, kUninstallKey, record.programName);
  DeleteKey(HKEY_CURRENT_USER, 0, kRunKey, record.mainExe);
  StopPointForTest('E');
  // The record with its reference to the list goes last: until then the uninstall can be run again.
  DeleteKey(scope.RecordRoot(), scope.view, kAppPathsKey, record.mainExe);
  EndRemoval(record.programName, scope);

  // A per-user installation's folder still holds the running uninstaller, which removes it, when
  // empty, as it ends: whether anything else is kept there is not told. Only that copy goes: the
  // shared one in the Windows folder, run with a per-user record, stays; so does the folder's when
  // another product installed in the same folder relies on it (its list is there).
  std::vector<std::string> theirs;
  const bool shared = OtherProductsFiles(folder, record.fileList, theirs);
  outcome.removeUninstaller = scope.perUser && !shared && RunsOwnUninstaller(folder);
  if (scope.perUser && !shared && !outcome.removeUninstaller) RemoveIdleUninstaller(folder);
  // A folder that holds files removed at the restart is removed then too, and the log says so.
  outcome.folderKept = !scope.perUser && !outcome.restartNeeded && detail::FolderExists(folder);
  if (outcome.folderKept) LogPath(UiText(kept_folder), folder);
  return outcome;
}

std::string KeptFolderText(const InstallRecord& record) {
  return FormatText(folder_kept, RemoveBackslash(record.installRoot), record.programName);
}

}  // namespace kestrin
