// Thin wrappers around Windows shell services: an error box, opening a file with its default
// action, writing a shortcut (.lnk) file. Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "platform/result.h"

namespace kestrin {

// Asks the shell to open path with its default action. Failures (missing file, no associated
// program) are not reported.
void RunFile(const std::string& path);

// Writes linkFile (full path, extension included) as a shortcut to target with the given
// arguments ("" for none), description and working folder; no other property is set. COM is
// initialised for the calling thread and ended again before returning, so the thread's COM use
// stays balanced. Fails when the shell-link object cannot be created or the link file cannot be
// written (its folder missing, no rights), with the system's text for the code, or when the
// object lacks IShellLinkW or IPersistFile ("Interface not supported").
Result CreateShortcut(const std::string& target, const std::string& arguments,
                      const std::string& description, const std::string& workingFolder,
                      const std::string& linkFile);

}  // namespace kestrin
