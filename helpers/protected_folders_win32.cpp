#include "helpers/protected_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <initializer_list>

#include "helpers/paths.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

std::string Expanded(const wchar_t* text) {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD length = ExpandEnvironmentStringsW(text, buffer, MAX_PATH * 2);
  return length > 0 && length <= MAX_PATH * 2 ? Narrow(buffer) : "";
}

// Every text value of a key (one view of it), expanded; or only those named in names, a list of
// ASCII names each ended by a NUL and the list by an empty one.
void AddKeyValues(std::vector<std::string>& folders, HKEY root, const char* keyPath, REGSAM view,
                  const char* names = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, Widen(keyPath).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    if (names == nullptr) {
      DWORD length = 256;
      if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    } else {
      if (*names == '\0') break;
      // The names given are ASCII: each byte is its character.
      std::size_t k = 0;
      do name[k] = wchar_t(names[k]); while (names[k++] != '\0');
      names += k;
    }
    wchar_t data[MAX_PATH * 2] = {};
    DWORD type = 0, size = sizeof data - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
      folders.push_back(Expanded(data));
  }
  RegCloseKey(key);
}

bool SameText(const std::string& a, const std::string& b) { return SameTextIgnoringCase(a, b); }

}  // namespace

std::string NormalFolderPath(const std::string& folder) {
  if (folder.empty()) return "";
  wchar_t full[MAX_PATH] = {};
  DWORD length = GetFullPathNameW(Widen(AddBackslash(folder)).c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return "";
  // Short (8.3) names spelt out, in as much of the path as exists: a file or folder not made yet
  // keeps its own names below the long form of its nearest parent that exists.
  std::wstring path = full, rest;
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  for (;;) {
    wchar_t longer[MAX_PATH] = {};
    length = GetLongPathNameW(path.c_str(), longer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      path = longer;
      break;
    }
    const std::size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos || cut < 3) break;
    rest.insert(0, path, cut);
    path.resize(cut);
  }
  std::string normal = Narrow(path + rest);
  while (normal.size() > 3 && normal.back() == '\\') normal.pop_back();
  return normal;
}

bool IsRootFolder(const std::string& normal) {
  if (normal.size() <= 3 && normal.size() >= 2 && normal[1] == ':') return true;
  if (normal.size() < 2 || normal[0] != '\\' || normal[1] != '\\') return false;  // not a UNC path
  const std::size_t server = normal.find('\\', 2);
  return server == std::string::npos || normal.find('\\', server + 1) == std::string::npos;
}

std::vector<std::string> ProtectedFolders() {
  std::vector<std::string> folders;
  wchar_t buffer[MAX_PATH] = {};
  for (UINT(WINAPI * folder)(LPWSTR, UINT) : {GetWindowsDirectoryW, GetSystemDirectoryW, GetSystemWow64DirectoryW})
    if (folder(buffer, MAX_PATH) > 0) folders.push_back(Narrow(buffer));

  // (Key names are compared without regard to case: spelt as system_locations_win32.cpp spells
  // them, the program holds the text once.)
  for (REGSAM view : {REGSAM(KEY_WOW64_64KEY), REGSAM(KEY_WOW64_32KEY)}) {
    AddKeyValues(folders, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", view,
                 "ProgramFilesDir\0ProgramFilesDir (x86)\0ProgramW6432Dir\0");
    AddKeyValues(folders, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", view,
                 "ProfilesDirectory\0ProgramData\0Public\0Default\0AllUsersProfile\0");
  }
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"})
      AddKeyValues(folders, root, key, 0);

  // One text, each variable ended by a NUL and the list by an empty one: no table of pointers.
  for (const char* variable = "%SystemRoot%\0%ProgramFiles%\0%ProgramFiles(x86)%\0%ProgramW6432%\0"
                              "%ProgramData%\0%ALLUSERSPROFILE%\0%PUBLIC%\0%USERPROFILE%\0";
       *variable != '\0'; variable += std::strlen(variable) + 1) {
    const std::string value = Expanded(Widen(variable).c_str());
    if (value.find('%') == std::string::npos) folders.push_back(value);
  }
  // All below 256: a byte each.
  static constexpr uint8_t kShellFolders[] = {
      CSIDL_WINDOWS,         CSIDL_SYSTEM,          CSIDL_SYSTEMX86,          CSIDL_PROGRAM_FILES,
      CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA,  CSIDL_PROFILE,            CSIDL_DESKTOPDIRECTORY,
      CSIDL_APPDATA,         CSIDL_LOCAL_APPDATA,   CSIDL_PERSONAL,           CSIDL_MYMUSIC,
      CSIDL_MYPICTURES,      CSIDL_MYVIDEO,         CSIDL_FAVORITES,          CSIDL_STARTMENU,
      CSIDL_PROGRAMS,        CSIDL_STARTUP,         CSIDL_TEMPLATES,          CSIDL_COMMON_DESKTOPDIRECTORY,
      CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS,   CSIDL_COMMON_STARTUP,
      // Windows' own folders below those: the Start menu's and the profile's.
      CSIDL_SENDTO,          CSIDL_RECENT,          CSIDL_NETHOOD,            CSIDL_PRINTHOOD,
      CSIDL_ADMINTOOLS,      CSIDL_COMMON_ADMINTOOLS, CSIDL_COMMON_TEMPLATES, CSIDL_COOKIES,
      CSIDL_HISTORY,         CSIDL_INTERNET_CACHE,  CSIDL_CDBURN_AREA,        CSIDL_COMMON_FAVORITES};
  for (int csidl : kShellFolders)
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) folders.push_back(Narrow(buffer));
  return folders;
}

bool IsProtectedFolder(const std::string& folder) {
  const std::string normal = NormalFolderPath(folder);
  if (normal.empty() || IsRootFolder(normal)) return true;
  const std::string prefix = normal + "\\";
  for (const std::string& other : ProtectedFolders()) {
    const std::string otherNormal = NormalFolderPath(other);
    if (otherNormal.empty()) continue;
    // The folder itself, or one of its subfolders at any depth.
    if (SameText(normal, otherNormal)) return true;
    if (otherNormal.size() > prefix.size() && SameText(otherNormal.substr(0, prefix.size()), prefix)) return true;
  }
  return false;
}

bool IsWindowsFolder(const std::string& folder) {
  wchar_t windows[MAX_PATH];
  const std::string normal = NormalFolderPath(folder);
  return !normal.empty() && GetWindowsDirectoryW(windows, MAX_PATH) > 0 &&
         SameText(normal, NormalFolderPath(Narrow(windows)));
}

}  // namespace kestrin
