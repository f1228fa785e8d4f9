#include "helpers/registry_helpers.h"

#include <vector>

#include "helpers/paths.h"

namespace kestrin {

namespace {

// Depth first: each level lists its own subkeys while its key is open, then removes them before
// the key itself.
void RemoveTree(TRegIniFile& registry, const std::string& keyPath) {
  std::vector<std::string> names;
  if (registry.OpenKey(keyPath, false)) names = registry.ReadSections();
  registry.CloseKey();
  for (const std::string& name : names) RemoveTree(registry, AddBackslash(keyPath) + name);
  registry.DeleteKey(keyPath);
}

}  // namespace

// Called from many places: one call each is smaller than the test.
[[gnu::noinline]] HKEY RecordRoot() { return PerUserInstall ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

Result ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                                  const std::string& defaultValue) {
  TRegIniFile registry("");
  registry.SetRootKey(root);
  return registry.ReadString(keyPath, valueName, defaultValue);
}

Result ReadClassesRootString(const std::string& keyPath, const std::string& valueName,
                                     const std::string& defaultValue) {
  return ReadRegistryString(HKEY_CLASSES_ROOT, keyPath, valueName, defaultValue);
}

Result ReadLocalMachineString(const std::string& keyPath, const std::string& valueName,
                                      const std::string& defaultValue) {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, valueName, defaultValue);
}

void DeleteRegistryTree(HKEY root, const std::string& keyPath) {
  // An empty path (or one of backslashes only) names the root itself: never take everything below it.
  if (keyPath.find_first_not_of('\\') == std::string::npos) return;
  TRegIniFile registry("");
  registry.SetRootKey(root);
  RemoveTree(registry, keyPath);
}

}  // namespace kestrin
