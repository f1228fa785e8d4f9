// Registry access over advapi32's ANSI calls, in place of the desktop class library's registry
// classes: TRegistry (a root key, one open key, values of the open key) and TRegIniFile (the same
// with key paths as sections and value names as idents).
//
// Key paths are relative to the root key (a leading backslash is ignored), use backslashes between
// levels and are matched without regard to case, as the registry does. Keys are opened with full
// access rights (KEY_ALL_ACCESS), below HKEY_LOCAL_MACHINE in the registry view the root was set
// with, so a key the user may only read counts as one that cannot be opened. Calls that can fail return a Result that says why, e.g. "Invalid data type for 'Path'".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrin {

// The registry view keys below HKEY_LOCAL_MACHINE are opened in: KEY_WOW64_32KEY (the 32-bit
// programs' view, where an x86 product keeps its record, also when setup.exe is a 64-bit program)
// or KEY_WOW64_64KEY (an x64 product's: its record, and its Program Files folder). Windows applies
// it below HKEY_LOCAL_MACHINE\Software whether this program is 32- or 64-bit; 32-bit Windows
// ignores it. The view of keys below any other root is none: the current user's keys and the file
// types of HKEY_CLASSES_ROOT are one for both views.
inline REGSAM RegistryViewOf(HKEY root, REGSAM view) { return root == HKEY_LOCAL_MACHINE ? view : 0; }

class TRegistry {
 public:
  TRegistry() = default;  // root HKEY_CURRENT_USER, no key open
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  virtual ~TRegistry();  // closes the open key

  HKEY RootKey() const { return rootKey_; }
  // Closes the open key; keys below root are opened in view when root is HKEY_LOCAL_MACHINE.
  void SetRootKey(HKEY root, REGSAM view = KEY_WOW64_32KEY);
  REGSAM View() const { return view_; }  // the view keys are opened in: none but below HKEY_LOCAL_MACHINE
  HKEY CurrentKey() const { return currentKey_; }

  // Opens key below the root as the open key, creating it (and missing parents) when canCreate is
  // set. False when it cannot be opened or created; the previous open key is closed either way.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();
  // Deletes key with its values; remaining subkeys go first, last to first, each with its own
  // subkeys. A path that names the root itself (empty, or backslashes only) is refused. True when
  // the key was deleted.
  bool DeleteKey(const std::string& key);

  // Values of the open key.
  bool ValueExists(const std::string& name) const;
  // A string or expandable-string value as stored, cut at its first NUL and not expanded; "" for a
  // missing value. Any other type fails with "Invalid data type for '<name>'".
  Result ReadString(const std::string& name) const;
  // Stores a REG_SZ value including its terminating NUL.
  Result WriteString(const std::string& name, const std::string& value);
  // Names of the open key's direct subkeys, in the registry's enumeration order.
  std::vector<std::string> GetKeyNames() const;

 private:
  HKEY rootKey_ = HKEY_CURRENT_USER;
  REGSAM view_ = 0;
  HKEY currentKey_ = nullptr;
};

class TRegIniFile : public TRegistry {
 public:
  // The file name is not used: every key path is taken relative to the root key.
  explicit TRegIniFile(std::string_view fileName);

  // Value ident of key section; defaultValue when the key cannot be opened (absent or access
  // refused) or has no such value. Fails for a value of non-text type. The open key is unchanged.
  Result ReadString(const std::string& section, const std::string& ident,
                            const std::string& defaultValue);
  // Stores value as ident of key section, creating the key and missing parents; fails when the
  // key cannot be created or the value cannot be set. The open key is unchanged.
  Result WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Stores value as a REG_DWORD, the same way.
  Result WriteInteger(const std::string& section, const std::string& ident, uint32_t value);
  // Names of the open key's direct subkeys (the root's when no key is open).
  std::vector<std::string> ReadSections() const;
};

}  // namespace kestrin
