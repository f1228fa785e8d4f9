// A whole installation run by the install engine under Wine, on a payload of many small files:
// what each file costs beyond its bytes (the journal's notes, the temporary file and its move, the
// folders), and the finishing phase (record, shortcuts, uninstaller). Each round installs a fresh
// product (its own name and folder, so no round upgrades another) from a solid package, the
// default method; the time from the start of the run to its end is printed for each round, then
// the median.
//   cd build/win64 && WINEPREFIX=$PWD/wineprefix /usr/lib/wine/wine64 bench/win/install_bench.exe
// KESTRIN_BENCH_FILES (default 300) sets how many files of this machine's /usr/share (Wine's drive
// Z:), each of 1 to 64 KB and taken in sorted order, go into the package; KESTRIN_BENCH_ROUNDS
// (default 5) how many runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/install_engine.h"
#include "package/wide_text.h"
#include "tools/package_writer.h"

namespace fs = std::filesystem;
using namespace kestrin;

namespace {

// Regular files of 1 to 64 KB below root in sorted order, until count, twenty to a folder.
void Collect(const fs::path& root, std::size_t count, std::vector<PackageSource>& out) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& path : entries) {
    if (out.size() >= count) return;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      Collect(path, count, out);
    } else if (fs::is_regular_file(status)) {
      const uint64_t size = fs::file_size(path, error);
      if (error || size < 1024 || size > 65536) continue;
      HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (probe == INVALID_HANDLE_VALUE) continue;
      CloseHandle(probe);
      out.push_back({"f" + std::to_string(out.size()) + ".dat", "\\d" + std::to_string(out.size() / 20), path});
    }
  }
}

// The wizard's side, which the bench does not show.
class QuietHost : public InstallHost {
 public:
  void SetProgress(int32_t) override {}
  void InstallDone() override {}
  InUseAnswer AskInUse(const std::string&) override { return InUseAnswer::Cancel; }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  std::size_t files = 300;
  int rounds = 5;
  if (const char* text = std::getenv("KESTRIN_BENCH_FILES")) files = std::strtoull(text, nullptr, 10);
  if (const char* text = std::getenv("KESTRIN_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(text));
  std::vector<PackageSource> sources;
  Collect("Z:\\usr\\share", files, sources);
  if (sources.empty()) {
    std::printf("no files found below Z:\\usr\\share\n");
    return 1;
  }
  const fs::path work = "C:\\kestrin-install-bench";
  fs::remove_all(work);
  fs::create_directories(work);

  std::vector<double> times;
  for (int round = 1; round <= rounds; ++round) {
    PackageSettings settings;
    settings.ProgramName = "Install Bench " + std::to_string(round);
    settings.Version = "1";
    settings.MainExe = sources.front().Name;
    settings.DefaultSubdir = "\\Install Bench " + std::to_string(round);
    settings.StartMenuFolder = settings.DefaultSubdir;
    const fs::path package = work / ("setup-" + std::to_string(round) + ".exe");
    const std::vector<uint8_t> stub(4096, 0x90);
    const PackageSummary summary = WritePackage(package, stub, settings, sources, PackageOptions{});
    if (round == 1)
      std::printf("package: %zu files, %.1f MB content, %.1f MB setup file\n", summary.Files,
                  summary.ContentBytes / 1e6, summary.OutputBytes / 1e6);

    TInstallInfo info{};
    {
      HANDLE file = CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      LARGE_INTEGER size, at;
      GetFileSizeEx(file, &size);
      at.QuadPart = size.QuadPart - LONGLONG(sizeof info);
      SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
      DWORD got = 0;
      ReadFile(file, &info, sizeof info, &got, nullptr);
      CloseHandle(file);
    }
    InstallTexts texts;
    DecodeInstallTexts(info, SystemAnsiToUtf8, texts);
    QuietHost host;
    tinstallengine engine(info, texts, &host);
    engine.PackagePath = package.string();
    if (!engine.Prepare()) {
      std::printf("Prepare failed\n");
      return 1;
    }
    engine.InstallDir = (work / ("installed-" + std::to_string(round))).string();
    const auto start = std::chrono::steady_clock::now();
    engine.Resume();
    engine.WaitFor();
    const double seconds = Seconds(start);
    if (engine.Failed != 0) {
      std::printf("round %d failed: %s (%s)\n", round, engine.StatusText.c_str(), engine.CurrentPath.c_str());
      return 1;
    }
    std::printf("round %d: %.3f s\n", round, seconds);
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  std::printf("median: %.3f s for %zu files (%.2f ms a file)\n", times[times.size() / 2], sources.size(),
              times[times.size() / 2] * 1000 / double(sources.size()));
  fs::remove_all(work);
  return 0;
}
