// Whole extraction by the install engine under Wine, against copying the same files.
//   cd build/win64 && WINEPREFIX=$PWD/wineprefix /usr/lib/wine/wine64 bench/win/extract_bench.exe
// KESTRIN_BENCH_MB (default 200) sets how many megabytes of this machine's files, from /usr/lib
// and /usr/share (Wine's drive Z:), go into the package. The engine's extraction is timed file by
// file on this thread (decode, decrypt when asked, write); the finishing phase is left out.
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

// Regular files below root in sorted order until limit bytes are reached.
void Collect(const fs::path& root, uint64_t limit, uint64_t& bytes, std::vector<PackageSource>& out) {
  // With an error code, a folder that cannot be listed adds nothing instead of throwing. bytes and
  // out are shared by the whole recursion.
  std::error_code error;
  std::vector<fs::path> entries;
  // The directory iterator gives no fixed order, so the entries are gathered and sorted before any
  // is taken.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& path : entries) {
    // Tested before a file is added, and files are taken whole, so the total can pass the limit by
    // part of the last file.
    if (bytes >= limit) return;
    // symlink_status looks at the link itself, so linked folders are not entered and cannot lead
    // the walk in a circle.
    fs::file_status status = fs::symlink_status(path, error);
    if (error || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      Collect(path, limit, bytes, out);
    } else if (fs::is_regular_file(status)) {
      uint64_t size = fs::file_size(path, error);
      if (error || size == 0) continue;
      // A trial open leaves out files this process cannot read before they are counted.
      HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (probe == INVALID_HANDLE_VALUE) continue;
      CloseHandle(probe);
      // New names keep files from different folders apart, a hundred to a folder: the file at
      // index 250 becomes \d2\f250.
      out.push_back({"f" + std::to_string(out.size()), "\\d" + std::to_string(out.size() / 100), path});
      bytes += size;
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  uint64_t megabytes = 200;
  if (const char* text = std::getenv("KESTRIN_BENCH_MB")) megabytes = std::strtoull(text, nullptr, 10);
  std::vector<PackageSource> sources;
  uint64_t bytes = 0;
  for (const char* root : {"Z:\\usr\\lib", "Z:\\usr\\share"}) {
    // Each root starts from zero and gets half: 200 megabytes means 100000000 bytes from each, and
    // one root's shortfall is not made up by the other.
    uint64_t part = 0;
    Collect(root, megabytes * 1000000 / 2, part, sources);
    bytes += part;
  }
  const fs::path work = "C:\\kestrin-extract-bench";
  // Clears what an earlier run left behind; the error returns below skip the removal at the end.
  fs::remove_all(work);
  fs::create_directories(work);

  PackageSettings settings;
  settings.ProgramName = "Bench";
  settings.Version = "1";
  settings.MainExe = sources.empty() ? "none" : sources.front().Name;
  settings.DefaultSubdir = "\\Bench";
  settings.StartMenuFolder = "\\Bench";
  settings.AppDataFolder = "Bench";
  PackageOptions options;
  const std::vector<uint8_t> stub(4096, 0x90);
  auto buildStart = std::chrono::steady_clock::now();
  PackageSummary summary = WritePackage(work / "setup.exe", stub, settings, sources, options);
  std::printf("package: %zu files, %.1f MB content, %.1f MB setup file (ratio %.3f), built in %.1f s\n",
              summary.Files, summary.ContentBytes / 1e6, summary.OutputBytes / 1e6,
              double(summary.ContentBytes) / double(summary.OutputBytes), Seconds(buildStart));

  // Copying the same files is the yardstick.
  auto copyStart = std::chrono::steady_clock::now();
  for (const PackageSource& source : sources) {
    // The leading backslash must go: joined as it stands, "\d2" is a rooted path and would replace
    // work / "copy" instead of extending it.
    fs::path target = work / "copy" / source.SubFolder.substr(1) / source.Name;
    fs::create_directories(target.parent_path());
    CopyFileW(source.Path.c_str(), target.c_str(), FALSE);
  }
  const double copySeconds = Seconds(copyStart);

  TInstallInfo info{};
  {
    HANDLE file = CreateFileW((work / "setup.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    LARGE_INTEGER at;
    // The install information is the last sizeof info bytes of the setup file, so it is found from
    // the end, whatever the package's size.
    at.QuadPart = size.QuadPart - LONGLONG(sizeof info);
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    DWORD got = 0;
    ReadFile(file, &info, sizeof info, &got, nullptr);
    CloseHandle(file);
  }
  double extractSeconds = 0;
  {
  InstallTexts texts;
  DecodeInstallTexts(info, SystemAnsiToUtf8, texts);
  // No host is passed: the loop below calls ExtractFile directly on this thread and does not start
  // the engine's own run with Resume.
  tinstallengine engine(info, texts, nullptr);
  engine.PackagePath = (work / "setup.exe").string();
  if (!engine.Prepare()) {
    std::printf("Prepare failed\n");
    return 1;
  }
  engine.InstallDir = (work / "installed").string();
  engine.Overwrite = 1;
  // The clock starts after Prepare, so opening the package is not part of the extraction time.
  auto extractStart = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < int32_t(engine.Reader.Entries.size()); ++i) {
    if (!engine.ExtractFile(i)) {
      std::printf("file %d: %s\n", i, engine.StatusText.c_str());
      return 1;
    }
  }
  extractSeconds = Seconds(extractStart);
  }  // the engine closes the setup file
  // Both speeds divide the same source bytes, so the last figure is simply the ratio of the times:
  // a 2 s copy against a 4 s extraction prints 0.50.
  std::printf("copy:    %.1f MB/s (%.2f s)\n", bytes / 1e6 / copySeconds, copySeconds);
  std::printf("extract: %.1f MB/s (%.2f s), %.2f of the copy's speed\n", bytes / 1e6 / extractSeconds,
              extractSeconds, copySeconds / extractSeconds);
  fs::remove_all(work);
  return 0;
}
