// Decryption speed of the package library as the Windows build compiles it, under Wine: the same
// 64 KiB chain as decode_bench's DecryptBlocks, timed in seven runs of about half a second of this
// thread's processor time each (as decode_bench counts it, so that other work on a shared machine
// weighs less; Wine counts it in steps of 10 ms); prints the median, and a checksum of one pass
// over the chain (the same in every build).
//   cd build/win32 && WINEPREFIX=$PWD/wineprefix /usr/lib/wine/wine bench/win/cipher_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "package/cipher.h"
#include "package/crc32.h"

using namespace kestrin;

namespace {

// Seconds of processor time this thread has used.
double Now() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) { return (double(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) * 1e-7; };
  return seconds(kernel) + seconds(user);
}

}  // namespace

int main() {
  CipherContext context;
  KeyCipherContext(context, "benchmark password");
  std::vector<uint8_t> data(65536);
  uint32_t seed = 7;
  for (uint8_t& byte : data) {
    seed = seed * 1103515245u + 12345u;
    byte = uint8_t(seed >> 24);
  }
  std::vector<uint8_t> once = data;
  DecryptBlockData(context, once.data(), int64_t(once.size()), 0x01234567, 0x89ABCDEF);
  // A first run finds how many passes take about half a second.
  int passes = 1;
  for (;;) {
    double start = Now();
    for (int i = 0; i < passes; ++i) DecryptBlockData(context, data.data(), int64_t(data.size()), 0x01234567, 0x89ABCDEF);
    if (Now() - start > 0.5) break;
    passes *= 2;
  }
  std::vector<double> speeds;
  for (int run = 0; run < 7; ++run) {
    double start = Now();
    for (int i = 0; i < passes; ++i) DecryptBlockData(context, data.data(), int64_t(data.size()), 0x01234567, 0x89ABCDEF);
    speeds.push_back(double(passes) * double(data.size()) / (Now() - start) / 1e6);
  }
  std::sort(speeds.begin(), speeds.end());
  std::printf("decrypt: %.1f MB/s median of 7 (%.1f to %.1f), check %08x\n", speeds[3], speeds.front(), speeds.back(),
              unsigned(ComputeCrc32(once.data(), once.size())));
  return 0;
}
