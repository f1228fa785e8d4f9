/*
 * Tests paths before the setup program touches them and carries out the removals. The two folder
 * removals ask IsSharedFolder first, log a refusal and then delete. RemoveOwnTree asks it once for
 * the top folder, and RemoveBelow then recurses without asking again, handing files to
 * RemoveOwnFile.
 */
#include "helpers/write_gate.h"

#include <windows.h>

#include "helpers/install_log.h"
#include "helpers/protected_folders.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

void LogRefused(const std::string& folder) { LogLine({"Not removed, a folder of Windows or of many programs: ", folder}); }

}  // namespace

bool IsSharedFolder(const std::string& folder) { return IsProtectedFolder(folder); }

bool IsLinkPath(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool ReachedWithoutLink(const std::string& base, const std::string& relative, std::string& checked) {
  const std::size_t cut = relative.rfind('\\');
  const std::string folder = cut == std::string::npos ? "" : relative.substr(0, cut);
  if (folder.empty() || folder == checked) return true;
  // For "a\b\c.txt" the cut is 3, so base + "a" and then base + "a\b" are tested, the file itself
  // not. The parts are appended directly, so base must end in a backslash.
  for (std::size_t part = relative.find('\\'); part <= cut; part = relative.find('\\', part + 1))
    if (IsLinkPath(base + relative.substr(0, part))) return false;
  // Stored only after every part passed; it holds no base, so one checked string serves one base.
  checked = folder;
  return true;
}

bool RemoveOwnFile(const std::string& path) {
  const WideText wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // DeleteFileW refuses a read-only file, so the attributes are cleared first and put back if the
  // deletion fails.
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD error = GetLastError();
  SetFileAttributesW(wide.c_str(), attributes);
  // Restoring the attributes may change the last error, so the deletion's own is set again for the
  // caller.
  SetLastError(error);
  return false;
}

bool RemoveEmptyFolder(const std::string& folder) {
  if (Attributes(folder) == INVALID_FILE_ATTRIBUTES) return true;
  if (IsSharedFolder(folder)) {
    LogRefused(folder);
    return false;
  }
  // RemoveDirectoryW fails on a folder with content, which serves as the test for emptiness.
  if (!RemoveDirectoryW(Widen(folder).c_str())) return false;
  LogLine({"Removed folder: ", folder});
  return true;
}

namespace {

// The tree below a folder already found not shared.
bool RemoveBelow(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return RemoveOwnFile(path);
  // A linked folder is not listed, so the call at the end removes just the link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Widen(path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = Narrow(found.cFileName);
        // The result can be ignored: a child left behind makes the removal of this folder fail,
        // and so on up to the top.
        if (name != "." && name != "..") RemoveBelow(path + "\\" + name);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  return RemoveDirectoryW(Widen(path).c_str()) != 0;
}

}  // namespace

bool RemoveOwnTree(const std::string& folder) {
  if (Attributes(folder) == INVALID_FILE_ATTRIBUTES) return true;
  if (IsSharedFolder(folder)) {
    LogRefused(folder);
    return false;
  }
  const bool removed = RemoveBelow(folder);
  LogLine({removed ? "Removed: " : "Not removed: ", folder});
  return removed;
}

}  // namespace kestrin
