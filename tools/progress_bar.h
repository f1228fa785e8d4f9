// A one-line progress bar on standard error, drawn only when standard error is a terminal, so that
// logs and pipes stay quiet.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kestrin {

bool IsTerminal(std::FILE* stream);

class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();  // ends the line if one was drawn
  void Update(uint64_t done, uint64_t total);

 private:
  bool enabled_;
  bool drawn_ = false;
  int lastPercent_ = -1;
};

}  // namespace kestrin
