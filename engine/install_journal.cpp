#include "engine/install_journal.h"

#include <algorithm>
#include <cstdlib>

#include "helpers/file_system.h"
#include "helpers/files_in_use.h"
#include "helpers/install_log.h"
#include "helpers/listed_removal.h"
#include "helpers/paths.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/package_text.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

// The journal file: its first line, then one note a line, "<kind> <path>\t<other>\t<data>" ending
// in CR LF, in UTF-8. A line without its end was being written when the run was killed: its step
// was never taken. The kinds:
//   I  the folder of the run (first)          D  a folder about to be made
//   T  a temporary file about to be made       N  a file about to be placed where none was
//   A  a file (path) about to be moved aside (other)
//   W  a new file (other) that waits beside a file in use (path) for the restart
//   V  a registry value about to be written: key path, value name, and in data its root (M or U),
//      what there was (0 no key, 1 no value, 2 the value), the value's type and bytes in hexadecimal
//   X  a file, Y a folder of the earlier version's list that the run removes once it succeeded
//   C  the commit point: the run succeeded, what is left is to make it final
constexpr char kJournalHeader[] = "Kestrin journal 1";
constexpr char kJournalsKey[] = "Software\\Kestrin\\Journals\\";
constexpr char kJournalValue[] = "Journal";
constexpr char kFoldersValue[] = "Folders";
constexpr char kRemovalValue[] = "Removing";
constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingMoves[] = L"PendingFileRenameOperations";

// Which notes are flushed to the disk before their step is taken. What WriteFile wrote is in the
// system's cache at once, and a run that is killed, at any point, leaves it for the next run to
// read: the flush only matters when Windows itself stops (a power loss, a crash of the system),
// when the cache may not have reached the disk. Each flush waits for a write to the disk, and one
// for every note (two a file) made up most of a many-file installation's time. So the journal is
// flushed before each step that changes what was there before the run, which nothing could mend
// without its note:
//   A  an existing file is moved aside (the earlier file would otherwise stay under a temporary
//      name, and the run's file in its place);
//   W  a new file waits to replace a file in use at the restart;
//   V  a registry value is written over;
//   C  the commit point: from here the run is finished, never rolled back.
// A flush writes every note before it too. The other notes (D, T, N, I: a folder, a temporary
// file, a file where none was, the run's folder) stand for things the run makes anew; should
// Windows stop before their notes reach the disk, such a thing may stay where the run made it,
// but nothing that was there before the run is lost or changed.
bool NeedsFlush(char kind) { return kind == 'A' || kind == 'W' || kind == 'V' || kind == 'C'; }

// The file calls of the journal by UTF-8 names, each converted in one place.
DWORD Attributes(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }
bool Exists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool MoveFileTo(const std::string& from, const std::string& to, DWORD flags) {
  return MoveFileExW(Widen(from).c_str(), to.empty() ? nullptr : Widen(to).c_str(), flags) != 0;
}

// Deletes a file even when it is read-only.
void DeleteAnyFile(const std::string& path) {
  const WideText wide(path);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(wide.c_str());
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// path lies below folder (compared without regard to case), or is folder itself when self.
bool IsBelow(const std::string& path, const std::string& folder, bool self = false) {
  const std::string base = AddBackslash(folder);
  return (self && SameTextIgnoringCase(path, folder)) ||
         (path.size() > base.size() && SameTextIgnoringCase(path.substr(0, base.size()), base));
}

bool IsTempName(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('\\') + 1);
  return name.size() == 11 && SameTextIgnoringCase(name.substr(0, 3), "kst") &&
         SameTextIgnoringCase(name.substr(7), ".tmp");
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return SameTextIgnoringCase(p, path); });
}

// The product's key: below the record's root, named after the product (a backslash would make a
// key below it).
std::string JournalKey(const std::string& programName) {
  std::string name = programName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return kJournalsKey + name;
}

HKEY OpenKey(const InstallScope& scope, const std::string& keyPath, REGSAM access, bool create) {
  const HKEY root = scope.RecordRoot();
  HKEY key = nullptr;
  const WideText path(keyPath);
  const LONG status = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access | scope.ViewOf(root),
                                               nullptr, &key, nullptr)
                             : RegOpenKeyExW(root, path.c_str(), 0, access | scope.ViewOf(root), &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

// Sets a value of bytes (REG_BINARY) or text (REG_SZ) in the product's key and flushes the key to
// disk before the step it stands for is taken.
bool SetKeyValue(const InstallScope& scope, const std::string& keyPath, const char* name, const std::string& bytes,
                 bool text) {
  const HKEY key = OpenKey(scope, keyPath, KEY_SET_VALUE, true);
  if (key == nullptr) return false;
  const WideText wide(bytes);
  const BYTE* data = text ? reinterpret_cast<const BYTE*>(wide.c_str()) : reinterpret_cast<const BYTE*>(bytes.data());
  const DWORD size = text ? DWORD((wide.size() + 1) * sizeof(wchar_t)) : DWORD(bytes.size());
  const bool set = RegSetValueExW(key, Widen(name).c_str(), 0, text ? REG_SZ : REG_BINARY, data, size) == ERROR_SUCCESS &&
                   RegFlushKey(key) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

// A value of the product's key as it is stored (bytes; UTF-16 text as UTF-8); "" when missing.
std::string KeyValue(const InstallScope& scope, const std::string& keyPath, const char* name) {
  const HKEY key = OpenKey(scope, keyPath, KEY_QUERY_VALUE, false);
  std::string value;
  if (key == nullptr) return value;
  const WideText wide(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, wide.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    value.resize(size);
    if (RegQueryValueExW(key, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
      size = 0;
    value.resize(size);
    if (type == REG_SZ) value = Narrow(reinterpret_cast<const wchar_t*>(value.data()), int(size / sizeof(wchar_t))).c_str();
  }
  RegCloseKey(key);
  return value;
}

// Deletes keyPath when it holds no value and no key, and then its parents up to the Kestrin key,
// each only when empty: other products' journals and anything else of Kestrin's stay.
void DeleteKeyWhenEmpty(const InstallScope& scope, std::string keyPath) {
  const HKEY root = scope.RecordRoot();
  for (int level = 0; level < 3; ++level) {
    const HKEY key = OpenKey(scope, keyPath, KEY_QUERY_VALUE, false);
    DWORD subkeys = 1, values = 1;
    if (key != nullptr) {
      RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                       nullptr);
      RegCloseKey(key);
    }
    if (subkeys != 0 || values != 0 || RegDeleteKeyExW(root, Widen(keyPath).c_str(), scope.ViewOf(root), 0) != ERROR_SUCCESS)
      return;
    keyPath = FolderOf(keyPath);
  }
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string Unhex(const std::string& text) {
  std::string bytes;
  for (std::size_t k = 0; k + 1 < text.size(); k += 2) bytes += char(std::strtoul(text.substr(k, 2).c_str(), nullptr, 16));
  return bytes;
}

// A path of the machine's list of pending moves, "\??\C:\..." with "!" before a replacing target,
// as a plain path.
std::string PlainPendingPath(std::string path) {
  if (!path.empty() && path[0] == '!') path.erase(0, 1);
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

// The places a journal read back from disk may name. The file lies in the installed folder, which
// a user may be able to write; the run that recovers it may hold administrator rights. So a note
// is acted on only when it names what a run of ours writes: a path below the installed folder, the
// uninstaller or a temporary file beside it in its folder, or a shortcut and the group below the
// Start menu's Programs or on the desktop; a registry value only of the product's own record.
// No part of a path may be "." or "..", nor hold a colon past the drive's.
class TrustedPlaces {
 public:
  TrustedPlaces(const InstallScope& scope, const std::string& folder, const std::string& product)
      : scope_(scope), folder_(folder), product_(product) {
    const Result startMenu = GetCommonStartMenu(scope), desktop = GetDesktopFolder();
    if (startMenu.ok() && !startMenu.value.empty()) programs_ = RemoveBackslash(startMenu.value) + "\\Programs";
    if (desktop.ok()) desktop_ = RemoveBackslash(desktop.value);
  }
  // A file, or with folder a folder, that a run of ours makes.
  bool Place(const std::string& path, bool folder = false) const {
    if (path.size() < 4 || path.find(':', 2) != std::string::npos || folder_.empty()) return false;
    for (const char* dots : {"\\.\\", "\\..\\"})
      if ((path + "\\").find(dots) != std::string::npos) return false;
    const std::string parent = FolderOf(path), name = path.substr(parent.size() + 1);
    const bool ours = folder || IsTempName(path) || (name.size() > 4 && SameTextIgnoringCase(name.substr(name.size() - 4), ".lnk"));
    return IsBelow(path, folder_, true) || (folder && IsParentFolder(path, folder_)) ||
           (SameTextIgnoringCase(parent, RemoveBackslash(GetWindowsDir())) &&
            (IsTempName(path) || SameTextIgnoringCase(name, "kestrun.exe"))) ||
           (!programs_.empty() && IsBelow(path, programs_) && ours) ||
           (!desktop_.empty() && SameTextIgnoringCase(parent, desktop_) && ours && !folder);
  }
  bool Entry(char kind, const std::string& path, const std::string& other) const {
    switch (kind) {
      case 'V': {
        // The product's Uninstall key, or an App Paths key that is missing or the product's: named
        // after it, or naming a program in its folder.
        if (SameTextIgnoringCase(path, kUninstallKey + product_)) return true;
        const std::string exe = path.substr(std::min(path.size(), sizeof kAppPathsKey - 1));
        if (!SameTextIgnoringCase(path.substr(0, sizeof kAppPathsKey - 1), kAppPathsKey) || exe.empty() ||
            exe.find('\\') != std::string::npos)
          return false;
        const HKEY key = OpenKey(scope_, path, KEY_QUERY_VALUE, false);
        if (key == nullptr) return true;
        RegCloseKey(key);
        return SameTextIgnoringCase(ReadRecordString(scope_, path, "Displayname").value, product_) ||
               IsBelow(ReadRecordString(scope_, path, "").value, folder_);
      }
      case 'T':
        return IsTempName(path) && Place(path);
      case 'A':
      case 'W':
        return Place(path) && IsTempName(other) && SameTextIgnoringCase(FolderOf(other), FolderOf(path)) && Place(other);
      case 'N':
        return Place(path);
      case 'D':
        return Place(path, true);
      default:
        return true;  // I and C name nothing; X and Y are read as a list of the folder (Finish)
    }
  }

 private:
  const InstallScope scope_;
  std::string folder_, product_, programs_, desktop_;
};

}  // namespace

// Read once, when first needed; plain globals, as a function's static with a computed start
// would bring the library's thread-safe guard (and with it its exception handling) into setup.exe.
namespace {
char gStopAt[16];
long gStopsLeft = -1;  // -1 before the variable is read
}  // namespace

void StopPointForTest(char kind) {
  if (gStopsLeft < 0) {
    const DWORD length = GetEnvironmentVariableA("KESTRIN_TEST_STOP_AT", gStopAt, sizeof gStopAt);
    if (length == 0 || length >= sizeof gStopAt) gStopAt[0] = '\0';
    gStopsLeft = std::atol(gStopAt);
  }
  if ((gStopsLeft > 0 && --gStopsLeft == 0) || (gStopAt[0] == kind && gStopAt[1] == '\0'))
    TerminateProcess(GetCurrentProcess(), kStoppedForTest);
}

InstallJournal::~InstallJournal() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool InstallJournal::Note(Entry entry) {
  // A note that the file could not tell apart from the next is refused: the step is not taken.
  for (const std::string* field : {&entry.path, &entry.other, &entry.data})
    if (field->find_first_of(std::string("\t\r\n\0", 4)) != std::string::npos) return false;
  if (file_ != INVALID_HANDLE_VALUE) {
    const std::string line = std::string(1, entry.kind) + " " + entry.path + "\t" + entry.other + "\t" + entry.data + "\r\n";
    DWORD written = 0;
    if (!WriteFile(file_, line.data(), DWORD(line.size()), &written, nullptr) || written != line.size() ||
        (NeedsFlush(entry.kind) && !FlushFileBuffers(file_)))
      return false;
    StopPointForTest(entry.kind);
  }
  entries_.push_back(std::move(entry));
  return true;
}

bool InstallJournal::Begin(const std::string& programName, const std::string& folder) {
  key_ = JournalKey(programName);
  folder_ = RemoveBackslash(folder);
  path_ = folder_ + "\\" + kJournalName;
  // The folders the run is about to make before its file can exist, deepest first.
  std::string missing;
  for (std::string p = folder_; !p.empty() && !detail::FolderExists(p); p = FolderOf(p)) missing += p + "\r\n";
  if (!SetKeyValue(scope_, key_, kFoldersValue, missing, true) || !SetKeyValue(scope_, key_, kJournalValue, path_, true)) return false;
  StopPointForTest('K');
  if (!ForceFolder(folder_)) return false;
  file_ = CreateFileW(Widen(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // The notes so far (the folders just made) go into the file as well.
  std::vector<Entry> made;
  made.swap(entries_);
  DWORD written = 0;
  const std::string header = std::string(kJournalHeader) + "\r\n";
  if (!WriteFile(file_, header.data(), DWORD(header.size()), &written, nullptr) || !Note({'I', folder_, "", ""}))
    return false;
  for (Entry& entry : made)
    if (!Note(std::move(entry))) return false;
  return true;
}

bool InstallJournal::ForceFolder(const std::string& folder) {
  const std::string path = RemoveBackslash(folder);
  if (path.empty() || detail::FolderExists(path)) return !path.empty();
  // The missing folders from the deepest up to the first that exists.
  std::vector<std::string> missing;
  for (std::string p = path; !p.empty() && !detail::FolderExists(p); p = FolderOf(p)) {
    if (p.size() <= 3 && p.find(':') == 1) break;  // a drive root cannot be made
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (!Note({'D', *it, "", ""}) || !CreateDirectoryW(Widen(*it).c_str(), nullptr)) return detail::FolderExists(path);
  return detail::FolderExists(path);
}

std::string InstallJournal::FreeTempName(const std::string& folder) {
  const std::string base = AddBackslash(folder);
  // A name taken already moves on to the next; a hundred tries are plenty in a folder that is not
  // full of such names.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[16];
    wsprintfA(name, "kst%04X.tmp", unsigned(nextTemp_++ & 0xFFFF));
    const std::string path = base + name;
    if (Utf16Length(path) >= MAX_PATH) return "";
    if (!Exists(path)) return path;
  }
  return "";
}

std::string InstallJournal::CreateTempFile(const std::string& folder, PackageFileHandle& file) {
  // A name found free is noted before the file is made, so that a killed run's file is found. The
  // product's lock keeps other runs of it out of the folder meanwhile.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string path = FreeTempName(folder);
    if (path.empty() || !Note({'T', path, "", ""})) return "";
    if (CreateNewForWrite(file, path)) return path;
    if (!detail::FolderExists(folder)) return "";
  }
  return "";
}

// Moves an existing file at target to a temporary name beside it; aside is "" when there is none.
// False when it cannot be moved, or is a folder.
bool InstallJournal::MoveAside(const std::string& target, std::string& aside) {
  aside.clear();
  const DWORD attributes = Attributes(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  aside = FreeTempName(FolderOf(target));
  if (aside.empty() || !Note({'A', target, aside, ""})) return false;
  if (!MoveFileTo(target, aside, 0)) {
    aside.clear();
    return false;
  }
  return true;
}

bool InstallJournal::PlaceFile(const std::string& temp, const std::string& target) {
  std::string aside;
  if (!MoveAside(target, aside)) {
    if (!IsInUseError(GetLastError())) return false;
    return Note({'W', target, temp, ""});
  }
  const bool noted = Note({'N', target, "", ""});
  if (!noted || !MoveFileTo(temp, target, 0)) {
    const DWORD error = GetLastError();
    if (noted) entries_.pop_back();
    if (!aside.empty()) MoveFileTo(aside, target, MOVEFILE_REPLACE_EXISTING);
    SetLastError(error);
    return false;
  }
  return true;
}

bool InstallJournal::ClaimFile(const std::string& target) {
  std::string aside;
  return MoveAside(target, aside) && Note({'N', target, "", ""});
}

bool InstallJournal::SaveRegistryValue(HKEY root, const std::string& keyPath, const std::string& valueName) {
  char state = '0';
  DWORD type = 0;
  std::string data;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, Widen(keyPath).c_str(), 0, KEY_QUERY_VALUE | scope_.ViewOf(root), &key) == ERROR_SUCCESS) {
    state = '1';
    const WideText name(valueName);
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      data.resize(size);
      if (RegQueryValueExW(key, name.c_str(), nullptr, &type,
                           data.empty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS)
        state = '2';
      data.resize(size);
    }
    RegCloseKey(key);
  }
  char kind[16];
  wsprintfA(kind, "%c%c%lu:", root == HKEY_CURRENT_USER ? 'U' : 'M', state, type);
  return Note({'V', keyPath, valueName, kind + Hex(data)});
}

bool InstallJournal::SchedulePending() {
  for (const Entry& entry : entries_) {
    if (entry.kind != 'W') continue;
    if (!MoveAtRestart(entry.other, entry.path)) return false;
    RestartNeeded = true;
  }
  return true;
}

void InstallJournal::Commit(const InstalledFiles& dropped) {
  // The earlier version's files to remove are noted before the commit point, so that a run
  // killed after it still removes them.
  bool noted = true;
  for (const std::string& file : dropped.files) noted = noted && Note({'X', file, "", ""});
  for (const std::string& made : dropped.folders) noted = noted && Note({'Y', made, "", ""});
  if (!noted || !Note({'C', "", "", ""})) {
    // The journal cannot say the run succeeded; its files are final all the same, what cannot be
    // noted goes at the next run's recovery, or stays.
    LogLine("The journal could not be written to its end");
  }
  Finish();
  End(true);
}

void InstallJournal::Finish() {
  std::vector<std::string> ownTemps;
  InstalledFiles dropped;
  for (const Entry& entry : entries_) {
    if (entry.kind == 'W') ownTemps.push_back(entry.other);
    if (entry.kind == 'X') dropped.files.push_back(entry.path);
    if (entry.kind == 'Y') dropped.folders.push_back(entry.path);
  }
  // The dropped files are read as a list of the folder is, which keeps every one of them inside it.
  InstalledFiles checked;
  if (!dropped.files.empty() || !dropped.folders.empty())
    ParseFileList(FormatFileList(dropped), folder_, checked);
  if (!folder_.empty()) TakeBackPendingMoves(folder_, PlacedFiles(), ownTemps);
  for (const Entry& entry : entries_) {
    if (entry.kind != 'A' || !Exists(entry.other)) continue;
    DeleteAnyFile(entry.other);
    // A file still in use (a running program that was replaced) goes when Windows next starts: no
    // temporary file stays behind.
    if (Exists(entry.other) && MoveAtRestart(entry.other, "")) RestartNeeded = true;
  }
  // Upgrading: what the earlier version installed and this one does not carry goes, as an
  // uninstall would remove it; one that cannot go now goes when Windows restarts, and one that
  // cannot go at all is logged and stays on no list.
  if (!checked.files.empty() || !checked.folders.empty())
    RestartNeeded = RemoveListed(folder_, checked, "").scheduled || RestartNeeded;
}

void InstallJournal::Rollback() {
  Undo();
  End(false);
}

void InstallJournal::Undo() {
  std::vector<std::string> ownTemps, folders;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const Entry& entry = *it;
    switch (entry.kind) {
      case 'V': {
        const HKEY root = entry.data[0] == 'U' ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const char state = entry.data.size() > 1 ? entry.data[1] : '2';
        if (state == '0') {
          // The run made the key: it goes with everything the run wrote into it.
          DeleteRegistryTree(root, entry.path, scope_.view);
          break;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, Widen(entry.path).c_str(), 0, KEY_SET_VALUE | scope_.ViewOf(root), &key) != ERROR_SUCCESS)
          break;
        const WideText name(entry.other);
        if (state == '2') {
          const std::size_t colon = entry.data.find(':');
          const std::string bytes = Unhex(entry.data.substr(colon + 1));
          RegSetValueExW(key, name.c_str(), 0, std::strtoul(entry.data.c_str() + 2, nullptr, 10),
                         reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
        } else {
          RegDeleteValueW(key, name.c_str());
        }
        RegCloseKey(key);
        break;
      }
      case 'N':
        if (Exists(entry.path)) {
          DeleteAnyFile(entry.path);
          LogLine({"Removed: ", entry.path});
        }
        break;
      case 'A':
        // Only once the earlier file was moved aside is the one at its place the run's.
        if (Exists(entry.other)) {
          DeleteAnyFile(entry.path);
          if (MoveFileTo(entry.other, entry.path, MOVEFILE_REPLACE_EXISTING)) LogLine({"Put back: ", entry.path});
        }
        break;
      case 'T':
        DeleteAnyFile(entry.path);
        break;
      case 'W':
        ownTemps.push_back(entry.other);
        break;
      case 'D':
        folders.push_back(entry.path);
        break;
    }
  }
  // What waited for the restart beside a file in use is gone: so is its move.
  if (!ownTemps.empty())
    TakeBackPendingMoves("", {}, ownTemps);
  // The folders go after the journal file, which lies in one of them: until they are gone the
  // product's key names them.
  if (!key_.empty() && !folders.empty()) {
    std::string lines;
    for (const std::string& folder : folders) lines += folder + "\r\n";
    SetKeyValue(scope_, key_, kFoldersValue, lines, true);
  }
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (!path_.empty()) DeleteAnyFile(path_);
  // Deepest first; a folder that holds anything not of this run stays.
  for (const std::string& folder : folders)
    if (RemoveDirectoryW(Widen(folder).c_str())) LogLine({"Removed folder: ", folder});
  entries_.clear();
}

void InstallJournal::End(bool committed) {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (!path_.empty()) DeleteAnyFile(path_);
  if (!key_.empty()) {
    if (const HKEY key = OpenKey(scope_, key_, KEY_SET_VALUE, false)) {
      RegDeleteValueW(key, Widen(kFoldersValue).c_str());
      RegDeleteValueW(key, Widen(kJournalValue).c_str());
      if (committed) RegDeleteValueW(key, Widen(kRemovalValue).c_str());
      RegCloseKey(key);
    }
    DeleteKeyWhenEmpty(scope_, key_);
  }
  entries_.clear();
  key_.clear();
}

std::vector<std::string> InstallJournal::PlacedFiles() const {
  std::vector<std::string> targets;
  for (const Entry& entry : entries_)
    if (entry.kind == 'N' || entry.kind == 'W') targets.push_back(entry.path);
  return targets;
}

std::vector<std::string> InstallJournal::CreatedFolders() const {
  std::vector<std::string> folders;
  for (const Entry& entry : entries_)
    if (entry.kind == 'D') folders.push_back(entry.path);
  return folders;
}

bool RecoverUnfinishedRun(const std::string& programName, const InstallScope& scope) {
  const std::string key = JournalKey(programName);
  const std::string path = KeyValue(scope, key, kJournalValue);
  const std::string folders = KeyValue(scope, key, kFoldersValue);
  if (!KeyValue(scope, key, kRemovalValue).empty())
    LogLine({"An uninstall of ", programName, " did not finish: the uninstaller finishes it"});
  if (path.empty() && folders.empty()) return false;
  InstallJournal journal(scope);
  journal.key_ = key;
  journal.path_ = path;
  // The folders made before the journal file, then the file's notes; only whole lines count.
  std::size_t start = 0;
  for (std::size_t end; (end = folders.find("\r\n", start)) != std::string::npos; start = end + 2)
    journal.entries_.push_back({'D', folders.substr(start, end - start), "", ""});
  std::reverse(journal.entries_.begin(), journal.entries_.end());
  std::string text;
  bool committed = false;
  // The journal's folder is the one the product's key names (the file's own I note must agree).
  journal.folder_ = FolderOf(path);
  const TrustedPlaces places(scope, journal.folder_, programName);
  if (SameTextIgnoringCase(path.substr(path.find_last_of('\\') + 1), kJournalName) &&
      ReadWholeFile(path, text, kMaxFileListBytes) && text.rfind(std::string(kJournalHeader) + "\r\n", 0) == 0) {
    start = sizeof kJournalHeader + 1;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = text.substr(start, end - start);
      const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
      if (line.size() < 2 || line[1] != ' ' || tab2 == std::string::npos) continue;
      InstallJournal::Entry entry{line[0], line.substr(2, tab1 - 2), line.substr(tab1 + 1, tab2 - tab1 - 1),
                                  line.substr(tab2 + 1)};
      if (!places.Entry(entry.kind, entry.path, entry.other)) {
        LogLine({"Not acted on, a note of the journal names another place: ", line});
        continue;
      }
      if (entry.kind == 'C') committed = true;
      journal.entries_.push_back(std::move(entry));
    }
  }
  if (committed) {
    LogLine({"An installation of ", programName, " in ", journal.folder_,
             " was stopped after it succeeded: finishing it"});
    journal.Finish();
  } else {
    LogLine({"An installation of ", programName, journal.folder_.empty() ? "" : " in ", journal.folder_,
             " was stopped before it ended: rolling it back"});
    journal.Undo();
  }
  journal.End(committed);
  return true;
}

bool NoteRemoval(const std::string& programName, const std::string& listText, const InstallScope& scope) {
  const bool noted = SetKeyValue(scope, JournalKey(programName), kRemovalValue, listText, false);
  StopPointForTest('R');
  return noted;
}

void EndRemoval(const std::string& programName, const InstallScope& scope) {
  const std::string key = JournalKey(programName);
  if (const HKEY opened = OpenKey(scope, key, KEY_SET_VALUE, false)) {
    RegDeleteValueW(opened, Widen(kRemovalValue).c_str());
    RegCloseKey(opened);
  }
  DeleteKeyWhenEmpty(scope, key);
}

std::string NotedRemovalList(const std::string& programName, const InstallScope& scope) {
  return KeyValue(scope, JournalKey(programName), kRemovalValue);
}

std::size_t TakeBackPendingMoves(const std::string& folder, const std::vector<std::string>& written,
                                 const std::vector<std::string>& ownTemps) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(kSessionManager).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD type = 0, size = 0;
  std::wstring list;
  if (RegQueryValueExW(key, kPendingMoves, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    list.resize(size / sizeof(wchar_t));
    if (RegQueryValueExW(key, kPendingMoves, nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &size) != ERROR_SUCCESS)
      size = 0;
    list.resize(size / sizeof(wchar_t));
  }
  // The pairs, each name ending in a NUL; the list ends with an empty name.
  std::vector<std::wstring> names;
  for (std::size_t start = 0, end; (end = list.find(L'\0', start)) != std::wstring::npos; start = end + 1)
    names.push_back(list.substr(start, end - start));
  while (!names.empty() && names.back().empty()) names.pop_back();
  std::wstring kept;
  std::size_t taken = 0;
  std::vector<std::string> stale;
  for (std::size_t k = 0; k < names.size(); k += 2) {
    const std::wstring& fromName = names[k];
    const std::wstring toName = k + 1 < names.size() ? names[k + 1] : std::wstring();
    const std::string from = PlainPendingPath(Narrow(fromName)), to = PlainPendingPath(Narrow(toName));
    const bool own = Contains(ownTemps, from);
    // A replacement of the product's file waiting from an earlier run, or, undoing, this run's own;
    // or a deletion of a file this run wrote anew.
    const bool back = to.empty() ? Contains(written, from)
                                 : (own ? folder.empty() : !folder.empty() && IsBelow(to, folder));
    if (!back) {
      kept.append(fromName).append(1, L'\0').append(toName).append(1, L'\0');
      continue;
    }
    ++taken;
    LogLine({"Taken back from the next restart: ", from, to.empty() ? "" : " -> ", to});
    if (!to.empty() && IsTempName(from) && (own || IsBelow(from, folder))) stale.push_back(from);
  }
  if (taken > 0) {
    const bool none = kept.empty();
    kept.append(1, L'\0');
    if (none ? RegDeleteValueW(key, kPendingMoves) != ERROR_SUCCESS
             : RegSetValueExW(key, kPendingMoves, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                              DWORD(kept.size() * sizeof(wchar_t))) != ERROR_SUCCESS)
      taken = 0;
  }
  RegCloseKey(key);
  // The new files that waited for the restart are not wanted any more.
  if (taken > 0)
    for (const std::string& temp : stale) DeleteAnyFile(temp);
  return taken;
}

}  // namespace kestrin
