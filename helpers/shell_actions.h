// Thin wrappers around Windows shell services: an error box, opening a file with its default
// action, writing a shortcut (.lnk) file. Windows only.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace kestrin {

// A COM call that failed: the message is the system's text for the code, or "Interface not
// supported" when an object lacks an interface asked of it.
class EComError : public std::runtime_error {
 public:
  EComError(const std::string& message, HRESULT code) : std::runtime_error(message), code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// Shows message (unchanged, line feeds included) in a modal box captioned "Error" with the error
// icon and one OK button, and waits until the user closes it.
void ShowError(const std::string& message);

// Asks the shell to open path with its default action. Failures (missing file, no associated
// program) are not reported.
void RunFile(const std::string& path);

// Writes linkFile (full path, extension included) as a shortcut to target with the given
// arguments ("" for none), description and working folder; no other property is set. COM is
// initialised for the calling thread and ended again before returning, so the thread's COM use
// stays balanced. Raises EComError when the shell-link object cannot be created or lacks
// IShellLinkA or IPersistFile; a link file that cannot be written (its folder missing, no
// rights) is not reported.
void CreateShortcut(const std::string& target, const std::string& arguments,
                    const std::string& description, const std::string& workingFolder,
                    const std::string& linkFile);

}  // namespace kestrin
