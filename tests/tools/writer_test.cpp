// The writer on its own: the format's limits it refuses, a failed build leaving no trace, the
// signing step, and the same bytes from the same input.
#include <gtest/gtest.h>

#include <cstring>

#include "package/records.h"
#include "tests/tools/tool_test_support.h"
#include "tools/package_examiner.h"

namespace kestrin::test {
namespace {

// A fixture without state of its own: the tests build below root_, which ScratchTest provides,
// with the input in its source folder and the output beside it.
class Writer : public ScratchTest {};

// A row changes one setting or option away from the defaults and must then be refused with its own
// message. Only the first row turns compression off, which is what makes the 13 bytes of odd.bin a
// fault, while 16 is a multiple of 8. In the long folder row the setting is 251 bytes but the
// message counts 267, so the limit of 255 holds for the longer folder the package stores, not for
// the setting alone.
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
      {"long version", [](auto& s, auto&) { s.Version = std::string(65, 'v'); }, "Version: 65 bytes, at most 64 fit"},
      {"seven shortcuts", [](auto& s, auto&) { s.Shortcuts.assign(7, {"app.exe", "Run"}); }, "Shortcuts: 7 given, at most 6 fit"},
      {"shortcut without caption", [](auto& s, auto&) { s.Shortcuts = {{"app.exe", ""}}; }, "Shortcuts[0]: file and caption"},
      {"long folder", [](auto& s, auto&) { s.DefaultSubdir = "\\" + std::string(250, 'd'); },
       "\\even.bin: AbsoluteFolder: 267 bytes, at most 255 fit"},
      {"password too long", [](auto&, auto& o) { o.Password = std::string(57, 'p'); }, "1 to 56 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh settings and options for each row, or one row's fault would carry over and hide the
    // next one's message.
    PackageSettings settings = TestSettings();
    PackageOptions options;
    c.Change(settings, options);
    try {
      BuildPackage(root_ / "setup.exe", root_ / "source", options, settings);
      // A failure that does not end the test, so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const BuildError& e) {
      // Only a part of the message is sought, because the text before the file name or field is
      // not pinned here.
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // A refusal must come before anything stands under the output's name.
    EXPECT_FALSE(fs::exists(root_ / "setup.exe"));
  }
}

// A build may fail while the data is written or later in the signing step. Either way the earlier
// setup.exe must keep its bytes, which works only if the new package grows under another name and
// that file is removed on the way out.
TEST_F(Writer, FailedBuildKeepsTheOldOutputAndLeavesNoPartialFile) {
  WriteBytes(root_ / "source" / "data.bin", SampleData(200000, 1));
  const struct {
    const char* Name;
    std::function<void(PackageOptions&)> Change;
  } cases[] = {
      {"stopped while writing", [](auto& o) { o.Progress = [](uint64_t, uint64_t) { throw BuildError("stopped part-way"); }; }},
      {"signing fails after changing the file", [](auto& o) {
         o.Sign = [](const fs::path& file) {
           // Overwriting before throwing is the point: were the step handed setup.exe itself, the
           // old content would be gone and the comparison below would fail.
           WriteText(file, "half-signed");
           throw BuildError("signing failed");
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Written anew for each row, so that the second does not depend on what the first left behind.
    WriteText(root_ / "setup.exe", "previous build");
    PackageOptions options;
    c.Change(options);
    EXPECT_THROW(BuildPackage(root_ / "setup.exe", root_ / "source", options), BuildError);
    EXPECT_EQ(ReadBytes(root_ / "setup.exe"), (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'b', 'u', 'i', 'l', 'd'}));
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root_)) names.push_back(item.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared. A temporary file left behind would show up as a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"setup.exe", "source"}));
  }
}

// The signing step gets the finished file under its temporary name, and what it leaves there is
// what is put in place.
TEST_F(Writer, SignRunsOnTheFinishedFileBeforeItIsPutInPlace) {
  WriteBytes(root_ / "source" / "data.bin", SampleData(200000, 1));
  PackageOptions options;
  options.BuildTime = 1700000000;
  // An unsigned build serves as the yardstick. The fixed build time lets its bytes be compared
  // with those of the second build, which would otherwise differ by the time in the header.
  std::vector<uint8_t> plain = ReadBytes(BuildPackage(root_ / "unsigned.exe", root_ / "source", options));
  const std::string signature = "SIGNATURE";
  // Called from inside WritePackage, when the package is complete but setup.exe must not exist
  // yet. The file has to lie in the output's own folder, so that putting it in place is a rename
  // within one folder.
  options.Sign = [&](const fs::path& file) {
    EXPECT_FALSE(fs::exists(root_ / "setup.exe"));
    EXPECT_EQ(file.parent_path(), root_);
    EXPECT_EQ(ReadBytes(file), plain);
    // Opened for appending, so the package stays in front of the signature. The temporary stream
    // closes at the end of the statement, which has the bytes written before the step returns.
    std::ofstream(file, std::ios::binary | std::ios::app) << signature;
  };
  std::vector<uint8_t> expected = plain;
  expected.insert(expected.end(), signature.begin(), signature.end());
  // OutputBytes has to be taken after signing: it counts the nine bytes of the signature too.
  EXPECT_EQ(WritePackage(root_ / "setup.exe", kStub, TestSettings(), SourcesOf(root_ / "source"), options).OutputBytes,
            expected.size());
  EXPECT_EQ(ReadBytes(root_ / "setup.exe"), expected);
}

// With a build time given, an unencrypted package is the same to the byte, whatever the number
// of threads; the archive header holds that time as a UTC OLE date.
TEST_F(Writer, SameInputAndBuildTimeGiveTheSameBytes) {
  // The sizes run from 150000 to 150032 in steps of 8, because the stored row refuses a size that
  // is not a multiple of 8. With noise.bin they make 820080 bytes, a little over three times the
  // group size of 262144, so several threads have work to share.
  for (int k = 0; k < 5; ++k) WriteBytes(root_ / "source" / ("f" + std::to_string(k)), SampleData(150000 + 8 * k, k));
  WriteBytes(root_ / "source" / "sub" / "noise.bin", RandomBytes(70000, 9));  // sizes fit a stored package
  WriteBytes(root_ / "source" / "sub" / "empty", {});
  PackageSettings settings = TestSettings();
  settings.LicenseText = "Licence\r\n";
  const struct {
    const char* what;
    bool compress;
    PackageMethod method;
  } cases[] = {{"solid", true, PackageMethod::Solid}, {"classic", true, PackageMethod::Classic},
               {"stored", false, PackageMethod::Classic}};
  for (const auto& [what, compress, method] : cases) {
    SCOPED_TRACE(what);
    auto build = [&](unsigned threads) {
      PackageOptions options;
      options.Compress = compress;
      options.Method = method;
      options.GroupBytes = 1 << 18;  // several groups
      options.Threads = threads;
      options.BuildTime = 1700000000;  // 14 November 2023 22:13:20 UTC
      // The thread count is part of the output's name, so the two builds do not overwrite each
      // other, and the name must not influence the bytes either.
      return ReadBytes(BuildPackage(root_ / ("setup" + std::to_string(threads)), root_ / "source", options, settings));
    };
    std::vector<uint8_t> one = build(1);
    EXPECT_EQ(one, build(3));
    TArchiveHeader header;
    // The archive header follows the stub directly. It is copied out because that offset need not
    // be aligned for the structure.
    std::memcpy(&header, one.data() + kStub.size(), sizeof header);
    // An OLE date counts days from 30 December 1899: 45244 is 14 November 2023, and 22:13:20 is
    // 80000 of the day's 86400 seconds, about 0.926.
    EXPECT_DOUBLE_EQ(header.Reserved280, 45244 + (22 * 3600 + 13 * 60 + 20) / 86400.0);
  }
}

// The start values chain the cipher; under one password they must not repeat, so encrypted
// packages keep drawing them at random, and differ on every build.
TEST_F(Writer, EncryptedPackagesDrawNewStartValuesOnEveryBuild) {
  // Four files with the same content, built twice with the same password and time: nothing in the
  // input could make the start values differ, so only the drawing can.
  for (int k = 0; k < 4; ++k) WriteBytes(root_ / "source" / ("f" + std::to_string(k)), SampleData(1000, 1));
  auto startValues = [&](const char* name) {
    PackageOptions options;
    options.Password = "one password";
    options.BuildTime = 1700000000;
    PackageExaminer reader(BuildPackage(root_ / name, root_ / "source", options));
    std::vector<std::pair<uint32_t, uint32_t>> values;
    for (const TFileEntry& entry : reader.Entries()) values.emplace_back(entry.IVLeft, entry.IVRight);
    return values;
  };
  std::vector<std::pair<uint32_t, uint32_t>> all = startValues("first.exe");
  std::vector<std::pair<uint32_t, uint32_t>> second = startValues("second.exe");
  all.insert(all.end(), second.begin(), second.end());
  // Four entries from each of two builds. Without this check an empty list would pass the search
  // for repeats.
  ASSERT_EQ(all.size(), 8u);
  // Sorting brings equal pairs together, so looking at neighbours finds a repeat within one
  // package as well as between the two.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a start value repeats";
}

}  // namespace
}  // namespace kestrin::test
