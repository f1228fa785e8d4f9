#include "helpers/uninstaller_version.h"

#include <windows.h>

#include <cstring>

#include "package/wide_text.h"

namespace kestrin {

uint32_t UninstallerVersion(const std::string& path) {
  // Mapped as data: nothing of the file runs, and a program of the other bitness reads as well.
  const HMODULE file = LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (file == nullptr) return 0;
  uint32_t version = 0;
  const HRSRC found = FindResourceW(file, L"KESTRINVERSION", MAKEINTRESOURCEW(10));  // RT_RCDATA
  const HGLOBAL loaded = found != nullptr && SizeofResource(file, found) >= sizeof version ? LoadResource(file, found) : nullptr;
  if (const void* data = loaded != nullptr ? LockResource(loaded) : nullptr) std::memcpy(&version, data, sizeof version);
  FreeLibrary(file);
  return version;
}

}  // namespace kestrin
