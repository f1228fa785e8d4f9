// The command that runs the uninstaller, as the installation record and the uninstall shortcut
// give it: the main program, and the product, since two products may have main programs of one
// name. Each part is one argument as Windows splits a command line: quoted where it holds a blank
// or a quote; without those the texts are the plain ones.
#pragma once

#include <string>

#include "helpers/install_scope.h"

namespace kestrin {

// text as one argument: quoted when it holds a blank, a tab or a quote; a quote inside escaped with
// a backslash, and backslashes before a quote or the closing quote doubled.
inline std::string QuotedArgument(const std::string& text) {
  if (text.find_first_of(" \t\"") == std::string::npos) return text;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '"') quoted.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    quoted += c;
  }
  return quoted.append(backslashes, '\\') + "\"";
}

// "-ui " + the main executable + " /PRODUCT=" + the product's name, then where the record lies
// when that is not the default place (HKEY_LOCAL_MACHINE, 32-bit view): /CURRENTUSER for a
// per-user installation, /X64 for an x64 product's.
inline std::string UninstallArguments(const std::string& mainExe, const std::string& product,
                                      const InstallScope& scope = {}) {
  std::string arguments = "-ui " + QuotedArgument(mainExe) + " " + QuotedArgument("/PRODUCT=" + product);
  if (scope.perUser) arguments += " /CURRENTUSER";
  if (scope.view == KEY_WOW64_64KEY) arguments += " /X64";
  return arguments;
}

// The uninstaller's path followed by its arguments.
inline std::string UninstallCommand(const std::string& uninstallerPath, const std::string& mainExe,
                                    const std::string& product, const InstallScope& scope = {}) {
  return QuotedArgument(uninstallerPath) + " " + UninstallArguments(mainExe, product, scope);
}

}  // namespace kestrin
