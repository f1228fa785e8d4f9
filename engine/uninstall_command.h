// The command that runs the uninstaller, as the installation record and the uninstall shortcut
// give it. A part that holds a blank is quoted, so that Windows and the uninstaller each see one
// argument for it; without blanks the texts are the plain ones.
#pragma once

#include <string>

namespace kestrin {

inline std::string QuotedIfBlank(const std::string& text) {
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// "-ui " + the main executable.
inline std::string UninstallArguments(const std::string& mainExe) { return "-ui " + QuotedIfBlank(mainExe); }

// The uninstaller's path followed by its arguments.
inline std::string UninstallCommand(const std::string& uninstallerPath, const std::string& mainExe) {
  return QuotedIfBlank(uninstallerPath) + " " + UninstallArguments(mainExe);
}

}  // namespace kestrin
