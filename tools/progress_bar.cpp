/*
 * Redraws one line of standard error in place when the whole percentage changes, and leaves that
 * line when the bar is destroyed.
 */
#include "tools/progress_bar.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kestrin {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

ProgressBar::ProgressBar() : enabled_(IsTerminal(stderr)) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::Update(uint64_t done, uint64_t total) {
  if (!enabled_) return;
  // A total of zero counts as finished, which also avoids dividing by it.
  int percent = total ? int(done * 100 / total) : 100;
  // lastPercent_ starts at -1, so even 0% is drawn once.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  // Rounds down: 37% fills 37 * 40 / 100 = 14 places.
  for (int k = 0; k < kWidth; ++k) bar[k] = k < percent * kWidth / 100 ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%  %.1f of %.1f MB", bar, percent, double(done) / 1e6, double(total) / 1e6);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace kestrin
