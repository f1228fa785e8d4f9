// Shared pieces of the builder and inspection tool tests: a scratch folder per test, file
// helpers, a quick package build through the writer, and running the two command lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/sample_data.h"
#include "tools/package_writer.h"

namespace kestrin::test {

namespace fs = std::filesystem;

// A fresh folder for the running test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kestrin-tools-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> RandomBytes(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Every regular file below folder, by relative path, with its content.
inline std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files[item.path().lexically_relative(folder).generic_string()] = ReadBytes(item.path());
  return files;
}

// The writer's input for every file below folder, in the builder's order.
inline std::vector<PackageSource> SourcesOf(const fs::path& folder) {
  std::vector<PackageSource> sources;
  for (const auto& [relative, content] : Tree(folder)) {
    fs::path path(relative);
    PackageSource source;
    source.Name = path.filename().string();
    for (const auto& part : path.parent_path()) source.SubFolder.append(1, '\\').append(part.string());
    source.Path = folder / path;
    sources.push_back(source);
  }
  std::sort(sources.begin(), sources.end(), [](const PackageSource& a, const PackageSource& b) {
    return a.SubFolder != b.SubFolder ? a.SubFolder < b.SubFolder : a.Name < b.Name;
  });
  return sources;
}

inline PackageSettings TestSettings() {
  PackageSettings settings;
  settings.ProgramName = "Test Product";
  settings.Version = "1.0";
  settings.MainExe = "app.exe";
  settings.DefaultSubdir = "\\Test Product";
  settings.StartMenuFolder = "\\Test Product";
  return settings;
}

inline const std::vector<uint8_t> kStub = {'M', 'Z', 's', 't', 'u', 'b', '!'};

// Packs every file below folder behind a small fake stub.
inline fs::path BuildPackage(const fs::path& output, const fs::path& folder, const PackageOptions& options,
                             const PackageSettings& settings = TestSettings()) {
  WritePackage(output, kStub, settings, SourcesOf(folder), options);
  return output;
}

struct RunResult {
  int Status = -1;
  std::string Output;  // standard output and standard error together
};

inline std::string Quote(const fs::path& path) {
  std::string quoted(1, '\'');
  return quoted.append(path.string()).append(1, '\'');
}

// Runs a shell command line, e.g. Quote(KESTRIN_EXTRACT) + " -t " + Quote(setup).
inline RunResult RunCommand(const std::string& commandLine) {
  RunResult result;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, got);
  int status = pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline const fs::path kPackTool = KESTRIN_PACK;
inline const fs::path kExtractTool = KESTRIN_EXTRACT;

}  // namespace kestrin::test
