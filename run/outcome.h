// How a stage of the setup run ends, the one answer of everything in the run that can fail: go on
// (exit code 0 and no text), or end the run with an exit code (run/exit_codes.h), the text to show
// and log ("" when there is nothing to say: cancelled, or said already), and the path it concerns.
// Calls below the run answer with a Result (platform/result.h), which the run turns into this.
#pragma once

#include <string>
#include <utility>

#include "run/exit_codes.h"

namespace kestrin {

struct [[nodiscard]] Outcome {
  Outcome(int code = kExitSuccess, std::string text = {}, std::string path = {})
      : code(code), text(std::move(text)), path(std::move(path)) {}
  int code;
  std::string text;
  std::string path;
  bool GoOn() const { return code == kExitSuccess && text.empty(); }
};

}  // namespace kestrin
