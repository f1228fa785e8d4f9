#include "helpers/install_folder.h"

#include <windows.h>

#include <string_view>

#include "helpers/paths.h"
#include "helpers/protected_folders.h"
#include "package/name_rule.h"
#include "package/package_text.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:\..." or "\\server\share...", but not the device namespaces "\\.\" and "\\?\".
bool IsFullPath(const std::string& path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  return path.size() >= 3 && path.rfind("\\\\", 0) == 0 && path[2] != '.' && path[2] != '?' && path[2] != '\\';
}

}  // namespace

FolderProblem NormaliseInstallFolder(const std::string& typed, std::string& folder) {
  std::string path = TrimName(typed);
  if (path.empty()) return FolderProblem::Empty;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!IsFullPath(path)) return FolderProblem::Relative;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 32 || std::string_view("<>\"|?*").find(char(c)) != std::string_view::npos || (c == ':' && i != 1))
      return FolderProblem::Invalid;
  }
  // Windows counts a path's characters in UTF-16 units.
  const WideText wide(path);
  if (wide.size() >= MAX_PATH) return FolderProblem::TooLong;
  wchar_t full[MAX_PATH] = {};
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (length >= MAX_PATH) return FolderProblem::TooLong;
  std::string normal = Narrow(full);
  // A device name last ("C:\Apps\NUL") comes back as "\\.\NUL"; one anywhere, or any other name
  // Windows would read otherwise, is refused by the rule for names.
  if (normal.size() > 3 && normal.back() == '\\') normal.pop_back();
  if (length == 0 || !IsFullPath(normal) || CheckPath(normal, PathForm::Destination) != NameFault::None)
    return FolderProblem::Invalid;
  if (Utf16Length(normal) > kMaxInstallFolder) return FolderProblem::TooLong;
  // A file where the folder or one of its parents would be.
  for (std::size_t end = normal.find('\\', 3); ; end = normal.find('\\', end + 1)) {
    const DWORD attributes = GetFileAttributesW(Widen(std::string_view(normal).substr(0, end)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return FolderProblem::Invalid;
    if (end == std::string::npos) break;
  }
  folder = normal;
  return FolderProblem::None;
}

FolderProblem ChooseInstallFolder(const std::string& typed, std::string& folder) {
  std::string normal;
  const FolderProblem problem = NormaliseInstallFolder(typed, normal);
  if (problem != FolderProblem::None) return problem;
  if (IsRootFolder(NormalFolderPath(normal)) || IsWindowsFolder(normal)) return FolderProblem::Shared;
  folder = normal;
  return FolderProblem::None;
}

std::string FolderProblemText(FolderProblem problem) {
  if (problem == FolderProblem::Shared) return UiText(folder_shared);
  return problem == FolderProblem::None ? "" : UiText(TextId(folder_empty + int(problem) - int(FolderProblem::Empty)));
}

}  // namespace kestrin
