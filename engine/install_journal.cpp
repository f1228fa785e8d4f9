#include "engine/install_journal.h"

#include <algorithm>

#include "helpers/file_system.h"
#include "helpers/files_in_use.h"
#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "helpers/registry_helpers.h"
#include "package/package_text.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

// The file calls of the journal by UTF-8 names, each converted in one place.
DWORD Attributes(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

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

}  // namespace

bool InstallJournal::ForceFolder(const std::string& folder) {
  const std::string path = RemoveBackslash(folder);
  if (path.empty() || detail::FolderExists(path)) return !path.empty();
  // The missing folders from the deepest up to the first that exists.
  std::vector<std::string> missing;
  for (std::string p = path; !p.empty() && !detail::FolderExists(p); p = FolderOf(p)) {
    if (p.size() <= 3 && p.find(':') == 1) break;  // a drive root cannot be made
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(Widen(*it).c_str(), nullptr)) return detail::FolderExists(path);
    folders_.push_back(*it);
  }
  return detail::FolderExists(path);
}

std::string InstallJournal::CreateTempFile(const std::string& folder, PackageFileHandle& file) {
  const std::string base = AddBackslash(folder);
  // A name taken already (or a folder that refuses every name) moves on to the next; a hundred
  // tries are plenty in a folder that is not full of such names.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[16];
    wsprintfA(name, "kst%04X.tmp", unsigned(nextTemp_++ & 0xFFFF));
    const std::string path = base + name;
    if (Utf16Length(path) >= MAX_PATH) return "";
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
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  PackageFileHandle file;
  aside = CreateTempFile(FolderOf(target), file);
  CloseQuiet(file);
  if (aside.empty()) return false;
  if (!MoveFileTo(target, aside, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteAnyFile(aside);
    aside.clear();
    SetLastError(error);
    return false;
  }
  return true;
}

bool InstallJournal::PlaceFile(const std::string& temp, const std::string& target) {
  // Most targets are new: the move alone tells whether one is there.
  if (MoveFileTo(temp, target, 0)) {
    files_.push_back({target, "", false});
    return true;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  std::string aside;
  if (!MoveAside(target, aside)) {
    if (!IsInUseError(GetLastError())) return false;
    files_.push_back({target, temp, true});
    return true;
  }
  if (!MoveFileTo(temp, target, 0)) {
    if (!aside.empty()) MoveFileTo(aside, target, MOVEFILE_REPLACE_EXISTING);
    return false;
  }
  files_.push_back({target, aside, false});
  return true;
}

bool InstallJournal::ClaimFile(const std::string& target) {
  std::string aside;
  if (!MoveAside(target, aside)) return false;
  files_.push_back({target, aside, false});
  return true;
}

void InstallJournal::SaveRegistryValue(HKEY root, const std::string& keyPath, const std::string& valueName) {
  SavedValue saved;
  saved.root = root;
  saved.keyPath = keyPath;
  saved.valueName = valueName;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, Widen(keyPath).c_str(), 0, KEY_QUERY_VALUE | RegistryViewOf(root), &key) == ERROR_SUCCESS) {
    saved.keyExisted = true;
    const WideText name(valueName);
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
      saved.data.resize(size);
      saved.valueExisted = RegQueryValueExW(key, name.c_str(), nullptr, &saved.type,
                                            saved.data.empty() ? nullptr : reinterpret_cast<BYTE*>(saved.data.data()),
                                            &size) == ERROR_SUCCESS;
      saved.data.resize(size);
    }
    RegCloseKey(key);
  }
  values_.push_back(std::move(saved));
}

bool InstallJournal::SchedulePending() {
  for (const Placed& file : files_) {
    if (!file.pending) continue;
    if (!MoveAtRestart(file.aside, file.target)) return false;
    RestartNeeded = true;
  }
  return true;
}

void InstallJournal::Commit() {
  for (const Placed& file : files_) {
    if (file.aside.empty() || file.pending) continue;
    DeleteAnyFile(file.aside);
    // A file still in use (a running program that was replaced) goes when Windows next starts: no
    // temporary file stays behind.
    if (Attributes(file.aside) != INVALID_FILE_ATTRIBUTES && MoveAtRestart(file.aside, "")) RestartNeeded = true;
  }
  files_.clear();
  folders_.clear();
  values_.clear();
}

void InstallJournal::Rollback() {
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    const SavedValue& saved = *it;
    if (!saved.keyExisted) {
      // The run made the key: it goes with everything the run wrote into it.
      DeleteRegistryTree(saved.root, saved.keyPath);
      continue;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(saved.root, Widen(saved.keyPath).c_str(), 0, KEY_SET_VALUE | RegistryViewOf(saved.root), &key) != ERROR_SUCCESS) continue;
    if (saved.valueExisted)
      RegSetValueExW(key, Widen(saved.valueName).c_str(), 0, saved.type,
                     saved.data.empty() ? nullptr : reinterpret_cast<const BYTE*>(saved.data.data()),
                     DWORD(saved.data.size()));
    else
      RegDeleteValueW(key, Widen(saved.valueName).c_str());
    RegCloseKey(key);
  }
  values_.clear();

  for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
    // A file in use was never touched: only the new one waiting beside it goes.
    if (it->pending) {
      DeleteAnyFile(it->aside);
      continue;
    }
    DeleteAnyFile(it->target);
    const bool putBack = !it->aside.empty() && MoveFileTo(it->aside, it->target, MOVEFILE_REPLACE_EXISTING);
    LogLine({putBack ? "Put back: " : "Removed: ", it->target});
  }
  files_.clear();

  // Deepest first; a folder that holds anything not of this run stays.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
    if (RemoveDirectoryW(Widen(*it).c_str())) LogLine({"Removed folder: ", *it});
  folders_.clear();
}

std::vector<std::string> InstallJournal::PlacedFiles() const {
  std::vector<std::string> targets;
  for (const Placed& file : files_) targets.push_back(file.target);
  return targets;
}

}  // namespace kestrin
