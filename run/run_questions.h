// What the setup run asks before it writes, and who answers: the silent face from the command line,
// the wizard with its dialogs. Files in use are asked through InUseQuestion (helpers/files_in_use.h):
// installing, by the engine through its InstallHost; uninstalling, by the removal.
#pragma once

#include <string>


namespace kestrin {

class RunQuestions {
 public:
  // Installing would take over another product's record of the main program, or put an older
  // version over a newer one: question says which. True to install anyway.
  virtual bool InstallAnyway(const std::string& question) = 0;
  // Another setup or uninstall of the product runs: message says so. True to try again.
  virtual bool RetryLock(const std::string& message) = 0;

 protected:
  ~RunQuestions() = default;
};

}  // namespace kestrin
