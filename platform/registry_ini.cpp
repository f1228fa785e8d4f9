#include "platform/registry_ini.h"

#include "package/wide_text.h"

namespace kestrin {

namespace {

// Key and value names are at most 255 characters.
constexpr DWORD kNameCapacity = 256;

// The path as advapi32 takes it below a root: without a leading backslash, in UTF-16.
WideText RelativePath(const std::string& key) {
  return WideText(std::string_view(key).substr(!key.empty() && key[0] == '\\' ? 1 : 0));
}

// Closes a key opened for one call when the call returns.
class ScopedKey {
 public:
  ScopedKey() = default;
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* Receive() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool OpenExisting(HKEY root, REGSAM view, const std::string& key, HKEY* opened) {
  return RegOpenKeyExW(root, RelativePath(key).c_str(), 0, KEY_ALL_ACCESS | view, opened) == ERROR_SUCCESS;
}

bool CreateKey(HKEY root, REGSAM view, const std::string& key, HKEY* opened) {
  return RegCreateKeyExW(root, RelativePath(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view,
                         nullptr, opened, nullptr) == ERROR_SUCCESS;
}

bool HasValue(HKEY key, const std::string& name) {
  return RegQueryValueExW(key, Widen(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Text values are read and written in UTF-16, so a value an older Kestrin wrote through the ANSI
// calls (which Windows stored in UTF-16 from the system's code page) reads back the same.
Result ReadText(HKEY key, const std::string& name) {
  const WideText wideName(name);
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {"", "Invalid data type for '" + name + "'"};
  LONG status = ERROR_MORE_DATA;
  while (status == ERROR_MORE_DATA) {  // the value may grow between the two queries
    WideText text(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    // The stored text ends at its first NUL; the buffer holds NULs past what was read.
    if (status == ERROR_SUCCESS) return {Narrow(text.c_str()), ""};
  }
  return {};
}

Result SetValue(HKEY key, const std::string& name, DWORD type, const void* data, DWORD size) {
  if (RegSetValueExW(key, Widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS)
    return {};
  return {"", "Failed to set data for '" + name + "'"};
}

Result WriteText(HKEY key, const std::string& name, const std::string& value) {
  const WideText wide(value);
  return SetValue(key, name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  wchar_t name[kNameCapacity];
  for (DWORD index = 0;; ++index) {
    DWORD length = kNameCapacity;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.push_back(Narrow(name, int(length)));
  }
  return names;
}

// Deletes name below parent after its subkeys, last to first, each with its own subkeys.
bool DeleteTree(HKEY parent, const wchar_t* name, REGSAM view) {
  HKEY key;
  if (RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
    DWORD count = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      wchar_t child[kNameCapacity];
      for (DWORD index = count; index-- > 0;) {
        DWORD length = kNameCapacity;
        if (RegEnumKeyExW(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
          DeleteTree(key, child, view);
        }
      }
    }
    RegCloseKey(key);
  }
  // RegDeleteKeyW would take the key of this program's own view.
  return RegDeleteKeyExW(parent, name, view, 0) == ERROR_SUCCESS;
}

}  // namespace

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root, REGSAM view) {
  CloseKey();
  rootKey_ = root;
  view_ = RegistryViewOf(root, view);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  HKEY opened = nullptr;
  bool ok = canCreate ? CreateKey(rootKey_, view_, key, &opened) : OpenExisting(rootKey_, view_, key, &opened);
  if (ok) currentKey_ = opened;
  return ok;
}

void TRegistry::CloseKey() {
  if (currentKey_ != nullptr) RegCloseKey(currentKey_);
  currentKey_ = nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
  if (key.find_first_not_of('\\') == std::string::npos) return false;  // the root itself
  return DeleteTree(rootKey_, RelativePath(key).c_str(), view_);
}

bool TRegistry::ValueExists(const std::string& name) const {
  return HasValue(currentKey_ != nullptr ? currentKey_ : rootKey_, name);
}

Result TRegistry::ReadString(const std::string& name) const {
  return ReadText(currentKey_ != nullptr ? currentKey_ : rootKey_, name);
}

Result TRegistry::WriteString(const std::string& name, const std::string& value) {
  return WriteText(currentKey_ != nullptr ? currentKey_ : rootKey_, name, value);
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  return SubkeyNames(currentKey_ != nullptr ? currentKey_ : rootKey_);
}

TRegIniFile::TRegIniFile(std::string_view /*fileName*/) {}

Result TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                       const std::string& defaultValue) {
  ScopedKey key;
  if (!OpenExisting(RootKey(), View(), section, key.Receive())) return {defaultValue, ""};
  if (!HasValue(key.Get(), ident)) return {defaultValue, ""};
  return ReadText(key.Get(), ident);
}

Result TRegIniFile::WriteString(const std::string& section, const std::string& ident,
                                        const std::string& value) {
  ScopedKey key;
  if (!CreateKey(RootKey(), View(), section, key.Receive())) return {"", "Failed to create key '" + section + "'"};
  return WriteText(key.Get(), ident, value);
}

Result TRegIniFile::WriteInteger(const std::string& section, const std::string& ident, uint32_t value) {
  ScopedKey key;
  if (!CreateKey(RootKey(), View(), section, key.Receive())) return {"", "Failed to create key '" + section + "'"};
  const DWORD number = value;
  return SetValue(key.Get(), ident, REG_DWORD, &number, sizeof number);
}

std::vector<std::string> TRegIniFile::ReadSections() const { return GetKeyNames(); }

}  // namespace kestrin
