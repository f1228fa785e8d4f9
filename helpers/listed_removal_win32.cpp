#include "helpers/listed_removal.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "helpers/files_in_use.h"
#include "helpers/install_log.h"
#include "helpers/paths.h"
#include "helpers/write_gate.h"
#include "package/file_access.h"
#include "package/wide_text.h"

namespace kestrin {

ListedRemoval RemoveListed(const std::string& folder, const InstalledFiles& list, const std::string& listFile) {
  const std::string base = AddBackslash(folder);
  ListedRemoval removal;
  std::string checked;
  for (const std::string& file : list.files) {
    const std::string path = base + file;
    if (!ReachedWithoutLink(base, file, checked)) {
      LogLine({"Not removed, a link leads elsewhere: ", path});
      continue;
    }
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (RemoveOwnFile(path)) {
      LogLine({"Removed file: ", path});
    } else if (IsInUseError(GetLastError()) && MoveAtRestart(path, "")) {
      removal.scheduled = true;
    } else {
      LogLine({"Not removed: ", path});
      if (removal.left++ == 0) removal.firstLeft = path;
    }
  }

  // With files left the list stays, so that another run can finish.
  if (removal.left == 0 && !listFile.empty()) DeleteFileW(Widen(listFile).c_str());

  // No folder of the system's or the user's is removed, even when empty: a folder below the
  // installed one can only be such a folder when the installed one is or holds one; a parent the
  // list names is looked at itself. A parent is only ever empty once the folders below it are
  // gone, the installed folder among them.
  const bool holdsProtected = IsSharedFolder(folder);
  std::vector<std::string> folders;
  std::size_t longest = 0;
  for (const std::string& made : list.folders) {
    const bool parent = IsParentFolder(made, folder);
    if (parent ? IsSharedFolder(made) : holdsProtected || (made != "." && !ReachedWithoutLink(base, made, checked)))
      continue;
    folders.push_back(made == "." ? folder : parent ? made : base + made);
    longest = std::max(longest, folders.back().size());
  }
  // Deepest first, as a folder's path is longer than its parent's; paths of one length in the
  // list's order. No line is longer than kMaxFileListLine, so this takes time linear in the
  // list's length.
  for (std::size_t length = longest + 1; length-- > 0;) {
    for (const std::string& made : folders) {
      if (made.size() != length) continue;
      if (RemoveDirectoryW(Widen(made).c_str()))
        LogLine({"Removed folder: ", made});
      else if (removal.scheduled && !listFile.empty() && GetLastError() == ERROR_DIR_NOT_EMPTY)
        MoveAtRestart(made, "");
    }
  }
  return removal;
}

}  // namespace kestrin

namespace kestrin {

bool OtherProductsFiles(const std::string& folder, const std::string& ownList, std::vector<std::string>& theirs) {
  const std::string base = AddBackslash(folder);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Widen(base + kFileListStart + "*" + kFileListEnd).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    const std::string name = Narrow(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || SameTextIgnoringCase(name, ownList)) continue;
    any = true;
    std::string text;
    InstalledFiles list;
    if (ReadWholeFile(base + name, text, kMaxFileListBytes) && ParseFileList(text, folder, list, SystemAnsiToUtf8))
      theirs.insert(theirs.end(), list.files.begin(), list.files.end());
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

}  // namespace kestrin
