// What a call that can fail gives back in place of an exception: the text it read (calls that read
// one) and, when it failed, the reason in words fit for a message box and the log.
#pragma once

#include <string>

namespace kestrin {

struct [[nodiscard]] Result {
  std::string value;
  std::string error;  // "" when the call succeeded
  bool ok() const { return error.empty(); }
};

}  // namespace kestrin
