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

Result ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                          const std::string& defaultValue, REGSAM view) {
  TRegIniFile registry("");
  registry.SetRootKey(root, view);
  return registry.ReadString(keyPath, valueName, defaultValue);
}

Result ReadRecordString(const InstallScope& scope, const std::string& keyPath, const std::string& valueName,
                        const std::string& defaultValue) {
  return ReadRegistryString(scope.RecordRoot(), keyPath, valueName, defaultValue, scope.view);
}

Result ReadClassesRootString(const std::string& keyPath, const std::string& valueName,
                                     const std::string& defaultValue) {
  return ReadRegistryString(HKEY_CLASSES_ROOT, keyPath, valueName, defaultValue);
}

Result ReadLocalMachineString(const std::string& keyPath, const std::string& valueName,
                                      const std::string& defaultValue) {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, valueName, defaultValue);
}

void DeleteRegistryTree(HKEY root, const std::string& keyPath, REGSAM view) {
  // An empty path (or one of backslashes only) names the root itself: never take everything below it.
  if (keyPath.find_first_not_of('\\') == std::string::npos) return;
  TRegIniFile registry("");
  registry.SetRootKey(root, view);
  RemoveTree(registry, keyPath);
}

}  // namespace kestrin
