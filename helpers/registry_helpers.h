// Registry routines of the uninstall road: read one text value below a fixed root, remove a whole
// key tree. Each call makes and frees its own registry object. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace kestrin {

// Value valueName (empty: the key's unnamed value) of keyPath below root, as stored and
// unexpanded, or defaultValue when the key cannot be opened with full access or lacks the value.
// A value of non-text type raises ERegistryException "Invalid data type for '<valueName>'".
std::string ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                               const std::string& defaultValue);
std::string ReadClassesRootString(const std::string& keyPath, const std::string& valueName,
                                  const std::string& defaultValue);
std::string ReadLocalMachineString(const std::string& keyPath, const std::string& valueName,
                                   const std::string& defaultValue);

// A text value read without raising: the value ("" when the key or the value is missing), or
// the reason it could not be read, for callers that cannot let an error pass through them.
struct RegistryText {
  std::string value;
  std::string error;  // "" when the value was read
};
RegistryText ReadRegistryText(HKEY root, const std::string& keyPath, const std::string& valueName);

// Removes keyPath below root with every key below it and all their values, subkeys before their
// parents; siblings and the parent stay. A missing key is no error, and whatever the user may not
// delete stays. An empty keyPath (or one of backslashes only) would name the root itself: nothing
// is deleted then.
void DeleteRegistryTree(HKEY root, const std::string& keyPath);

}  // namespace kestrin
