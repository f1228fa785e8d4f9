#include "platform/registry_ini.h"

namespace kestrin {

namespace {

// Key and value names are at most 255 characters.
constexpr DWORD kNameCapacity = 256;

// The path as advapi32 takes it below a root: without a leading backslash.
const char* RelativePath(const std::string& key) {
  const char* path = key.c_str();
  return *path == '\\' ? path + 1 : path;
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

bool OpenExisting(HKEY root, const std::string& key, HKEY* opened) {
  return RegOpenKeyExA(root, RelativePath(key), 0, KEY_ALL_ACCESS, opened) == ERROR_SUCCESS;
}

bool CreateKey(HKEY root, const std::string& key, HKEY* opened) {
  return RegCreateKeyExA(root, RelativePath(key), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, opened, nullptr) == ERROR_SUCCESS;
}

bool HasValue(HKEY key, const std::string& name) {
  return RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

Result ReadText(HKEY key, const std::string& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {"", "Invalid data type for '" + name + "'"};
  std::string text;
  LONG status = ERROR_MORE_DATA;
  while (status == ERROR_MORE_DATA) {  // the value may grow between the two queries
    text.assign(size + 1, '\0');
    size = static_cast<DWORD>(text.size());
    status = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &size);
  }
  if (status != ERROR_SUCCESS) return {};
  text.resize(size);
  std::string::size_type end = text.find('\0');  // the stored text ends at its first NUL
  if (end != std::string::npos) text.resize(end);
  return {text, ""};
}

Result SetValue(HKEY key, const std::string& name, DWORD type, const void* data, DWORD size) {
  if (RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS) return {};
  return {"", "Failed to set data for '" + name + "'"};
}

Result WriteText(HKEY key, const std::string& name, const std::string& value) {
  return SetValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  char name[kNameCapacity];
  for (DWORD index = 0;; ++index) {
    DWORD length = kNameCapacity;
    if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  return names;
}

// Deletes name below parent after its subkeys, last to first, each with its own subkeys.
bool DeleteTree(HKEY parent, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    DWORD count = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      char child[kNameCapacity];
      for (DWORD index = count; index-- > 0;) {
        DWORD length = kNameCapacity;
        if (RegEnumKeyExA(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
          DeleteTree(key, child);
        }
      }
    }
    RegCloseKey(key);
  }
  return RegDeleteKeyA(parent, name) == ERROR_SUCCESS;
}

}  // namespace

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  rootKey_ = root;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  HKEY opened = nullptr;
  bool ok = canCreate ? CreateKey(rootKey_, key, &opened) : OpenExisting(rootKey_, key, &opened);
  if (ok) currentKey_ = opened;
  return ok;
}

void TRegistry::CloseKey() {
  if (currentKey_ != nullptr) RegCloseKey(currentKey_);
  currentKey_ = nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
  if (key.find_first_not_of('\\') == std::string::npos) return false;  // the root itself
  return DeleteTree(rootKey_, RelativePath(key));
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

TRegIniFile::TRegIniFile(const std::string& /*fileName*/) {}

Result TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                       const std::string& defaultValue) {
  ScopedKey key;
  if (!OpenExisting(RootKey(), section, key.Receive())) return {defaultValue, ""};
  if (!HasValue(key.Get(), ident)) return {defaultValue, ""};
  return ReadText(key.Get(), ident);
}

Result TRegIniFile::WriteString(const std::string& section, const std::string& ident,
                                        const std::string& value) {
  ScopedKey key;
  if (!CreateKey(RootKey(), section, key.Receive())) return {"", "Failed to create key '" + section + "'"};
  return WriteText(key.Get(), ident, value);
}

Result TRegIniFile::WriteInteger(const std::string& section, const std::string& ident, uint32_t value) {
  ScopedKey key;
  if (!CreateKey(RootKey(), section, key.Receive())) return {"", "Failed to create key '" + section + "'"};
  const DWORD number = value;
  return SetValue(key.Get(), ident, REG_DWORD, &number, sizeof number);
}

std::vector<std::string> TRegIniFile::ReadSections() const { return GetKeyNames(); }

}  // namespace kestrin
