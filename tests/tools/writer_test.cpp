// The writer on its own: the format's limits it refuses, and a failed build leaving no trace.
#include <gtest/gtest.h>

#include "tests/tools/tool_test_support.h"

namespace kestrin::test {
namespace {

class Writer : public ScratchTest {};

TEST_F(Writer, RefusesWhatThePackageCannotHoldNamingTheFieldOrFile) {
  WriteBytes(root_ / "source" / "odd.bin", RandomBytes(13, 1));
  WriteBytes(root_ / "source" / "even.bin", RandomBytes(16, 2));
  const struct {
    const char* Name;
    std::function<void(PackageSettings&, PackageOptions&)> Change;
    const char* Message;
  } cases[] = {
      {"odd size, uncompressed", [](auto&, auto& o) { o.Compress = false; },
       "\\odd.bin: 13 bytes; an uncompressed package holds only files whose sizes are multiples of 8"},
      {"long version", [](auto& s, auto&) { s.Version = std::string(65, 'v'); }, "Version: 65 characters, at most 64 fit"},
      {"seven shortcuts", [](auto& s, auto&) { s.Shortcuts.assign(7, {"app.exe", "Run"}); }, "Shortcuts: 7 given, at most 6 fit"},
      {"shortcut without caption", [](auto& s, auto&) { s.Shortcuts = {{"app.exe", ""}}; }, "Shortcuts[0]: file and caption"},
      {"long folder", [](auto& s, auto&) { s.DefaultSubdir = "\\" + std::string(250, 'd'); },
       "\\even.bin: AbsoluteFolder: 267 characters, at most 255 fit"},
      {"password too long", [](auto&, auto& o) { o.Password = std::string(57, 'p'); }, "1 to 56 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PackageSettings settings = TestSettings();
    PackageOptions options;
    c.Change(settings, options);
    try {
      BuildPackage(root_ / "setup.exe", root_ / "source", options, settings);
      ADD_FAILURE() << "accepted";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(root_ / "setup.exe"));
  }
}

TEST_F(Writer, FailedBuildKeepsTheOldOutputAndLeavesNoPartialFile) {
  WriteBytes(root_ / "source" / "data.bin", SampleData(200000, 1));
  WriteText(root_ / "setup.exe", "previous build");
  PackageOptions options;
  options.Progress = [](uint64_t, uint64_t) { throw BuildError("stopped part-way"); };
  EXPECT_THROW(BuildPackage(root_ / "setup.exe", root_ / "source", options), BuildError);
  EXPECT_EQ(ReadBytes(root_ / "setup.exe"), (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'b', 'u', 'i', 'l', 'd'}));
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(root_)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"setup.exe", "source"}));
}

}  // namespace
}  // namespace kestrin::test
