/*
 * Tells whether a path's first folder is one of a fixed list of Windows folder names, by comparing
 * that whole component with each name in turn.
 */
#include "package/windows_folder_names.h"

#include "package/name_rule.h"

namespace kestrin {

bool BeginsWithWindowsFolder(std::string_view path) {
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  // Without a backslash, find gives npos and substr keeps the whole path. "\Temp\x" gives "Temp";
  // "Temporary" stays whole, so it does not match "Temp".
  const std::string_view first = path.substr(0, path.find('\\'));
  // One text, each name ended by a NUL and the list by an empty one: no table of pointers.
  for (const char* name = "Microsoft\0Windows\0StartUp\0SendTo\0Programs\0Start Menu\0Administrative Tools\0"
                          "Accessories\0Accessibility\0Maintenance\0System Tools\0Windows PowerShell\0"
                          "Windows Accessories\0Windows Administrative Tools\0Windows Ease of Access\0"
                          "Windows System\0Windows Tools\0Recent\0Templates\0Libraries\0Network Shortcuts\0"
                          "Printer Shortcuts\0Themes\0Credentials\0Crypto\0Protect\0SystemCertificates\0Vault\0"
                          "Internet Explorer\0Desktop\0Documents\0Favorites\0Cookies\0History\0Temp\0Packages\0"
                          "Local\0LocalLow\0Roaming\0Application Data\0";
       *name != '\0'; name += std::string_view(name).size() + 1)
    if (SameAsciiText(first, name)) return true;
  // An empty first folder ends here too: the walk stops at the list's empty name without comparing
  // it.
  return false;
}

}  // namespace kestrin
