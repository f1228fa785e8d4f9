// The two command lines as a user runs them: a project packed and unpacked, passwords, exit
// statuses.
#include <gtest/gtest.h>

#include "tests/support/tiny_program.h"
#include "tests/tools/tool_test_support.h"
#include "tools/package_examiner.h"

namespace kestrin::test {
namespace {

// Runs the pack and extract programs as commands in a scratch folder and judges them by exit
// status, printed text and the files they leave. SetUp lays out a product folder and a stub,
// WriteProject adds the project file, Pack joins them into setup.exe, and Extract reads that file
// back. A test therefore calls WriteProject before Pack, and Pack before an Extract that is meant
// to succeed. Runs that need an environment variable, another stub or another output path spell
// out their own command line.
class CommandLine : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WriteBytes(root_ / "project" / "dist" / "app.exe", SampleData(100000, 1));
    WriteBytes(root_ / "project" / "dist" / "docs" / "readme.txt", SampleData(3000, 2));
    WriteText(root_ / "project" / "LICENSE.txt", "Use freely.\nNo warranty.\n");
    WriteBytes(root_ / "stub.exe", TinyProgram());
  }

  // extra lands at the end of the [product] keys, just before [[shortcuts]], so it is read as part
  // of [product]. It must end with a line break, or the next table header would run into it.
  void WriteProject(const std::string& extra = "") {
    WriteText(root_ / "project" / "kestrin.toml",
              "[product]\nname = \"CLI Product\"\nversion = \"1.0\"\nmain_exe = \"app.exe\"\n"
              "license_file = \"LICENSE.txt\"\n" + extra +
              "[[shortcuts]]\nfile = \"docs/readme.txt\"\ncaption = \"Read me\"\n"
              "[package]\nsource = \"dist\"\n");
  }

  // options goes to the shell as it stands, so the caller quotes any path in it.
  RunResult Pack(const std::string& options) {
    return RunCommand(Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml") + " --stub " + Quote(root_ / "stub.exe") +
               " -o " + Quote(root_ / "setup.exe") + " " + options);
  }

  // The setup path comes last, so options may end with one that takes a value, as -d does.
  RunResult Extract(const std::string& options) {
    return RunCommand(Quote(kExtractTool) + " " + options + " " + Quote(root_ / "setup.exe"));
  }
};

TEST_F(CommandLine, PacksAProjectAndExtractsItBack) {
  WriteProject();
  // The option has to win over the project file, which says version 1.0.
  RunResult pack = Pack("--product-version 2.5 --fast");
  ASSERT_EQ(pack.Status, 0) << pack.Output;

  RunResult info = Extract("-i");
  EXPECT_EQ(info.Status, 0) << info.Output;
  for (const char* line : {"Program name:      CLI Product", "Version:           2.5", "Main executable:   app.exe",
                           "Default folder:    \\CLI Product", "Shortcut:          Read me -> docs\\readme.txt",
                           "Show licence:      yes",
                           // the tiny program with its version record written in
                           "Setup program:     2560 bytes", "Use freely.\nNo warranty.\n"})
    EXPECT_NE(info.Output.find(line), std::string::npos) << line << "\n" << info.Output;
  // The licence file ends its lines with a bare line feed; the package gives them back as CR LF,
  // while the -i listing above shows plain line feeds.
  EXPECT_EQ(PackageExaminer(root_ / "setup.exe").ReadLicenseText(), "Use freely.\r\nNo warranty.\r\n");

  RunResult list = Extract("-l");
  EXPECT_EQ(list.Status, 0) << list.Output;
  // The leading blanks keep a longer number that merely ends in 100000 from matching.
  EXPECT_NE(list.Output.find("      100000"), std::string::npos) << list.Output;
  EXPECT_NE(list.Output.find("docs\\readme.txt"), std::string::npos) << list.Output;

  RunResult extract = Extract("-e -d " + Quote(root_ / "out"));
  EXPECT_EQ(extract.Status, 0) << extract.Output;
  EXPECT_EQ(Tree(root_ / "out"), Tree(root_ / "project" / "dist"));
}

TEST_F(CommandLine, WrongOrMissingPasswordExitsWithStatus3AndThePasswordIsNeverShown) {
  const std::string password = "right-password-123";
  WriteProject();
  // The line ending is not part of the password: the last run below passes only if the tool drops
  // it.
  WriteText(root_ / "password.txt", password + "\r\n");
  RunResult pack = RunCommand("KESTRIN_PASSWORD=" + password + " " + Quote(kPackTool) + " " +
                       Quote(root_ / "project" / "kestrin.toml") + " --stub " + Quote(root_ / "stub.exe") + " -o " +
                       Quote(root_ / "setup.exe") + " --encrypt");
  ASSERT_EQ(pack.Status, 0) << pack.Output;

  RunResult wrong = RunCommand("KESTRIN_PASSWORD=wrong " + Quote(kExtractTool) + " -t " + Quote(root_ / "setup.exe"));
  EXPECT_EQ(wrong.Status, 3) << wrong.Output;
  EXPECT_NE(wrong.Output.find("wrong password"), std::string::npos) << wrong.Output;
  // env -u takes away a KESTRIN_PASSWORD that the test's own environment may hold, which would
  // turn a missing password into a given one.
  RunResult missing = RunCommand("env -u KESTRIN_PASSWORD " + Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " " +
                          Quote(root_ / "setup.exe"));
  EXPECT_EQ(missing.Status, 3) << missing.Output;
  EXPECT_FALSE(fs::exists(root_ / "out" / "app.exe"));
  RunResult list = RunCommand("env -u KESTRIN_PASSWORD " + Quote(kExtractTool) + " -l " + Quote(root_ / "setup.exe"));
  EXPECT_EQ(list.Status, 0) << list.Output;  // names are not encrypted
  RunResult right = Extract("-t --password-file " + Quote(root_ / "password.txt"));
  EXPECT_EQ(right.Status, 0) << right.Output;
  for (const RunResult* run : {&pack, &wrong, &missing, &list, &right})
    EXPECT_EQ(run->Output.find(password), std::string::npos) << run->Output;
}

TEST_F(CommandLine, FailuresGiveAMessageAndTheirStatus) {
  WriteProject("app_data_folder = \"" + std::string(256, 'a') + "\"\n");
  RunResult tooLong = Pack("");
  EXPECT_EQ(tooLong.Status, 1) << tooLong.Output;
  EXPECT_NE(tooLong.Output.find("product.app_data_folder: 256 bytes of UTF-8, at most 255 fit"), std::string::npos)
      << tooLong.Output;

  WriteProject();
  RunResult noPassword = RunCommand("env -u KESTRIN_PASSWORD " + Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml") +
                             " --stub " + Quote(root_ / "stub.exe") + " -o " + Quote(root_ / "setup.exe") + " --encrypt");
  EXPECT_EQ(noPassword.Status, 1) << noPassword.Output;
  EXPECT_NE(noPassword.Output.find("KESTRIN_PASSWORD"), std::string::npos) << noPassword.Output;

  RunResult noStub = RunCommand(Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml") + " --stub " +
                         Quote(root_ / "missing.exe") + " -o " + Quote(root_ / "setup.exe"));
  EXPECT_EQ(noStub.Status, 1) << noStub.Output;
  EXPECT_NE(noStub.Output.find("--stub"), std::string::npos) << noStub.Output;
  // Checked before the first successful Pack, since from then on setup.exe exists whatever a
  // failing run does.
  EXPECT_FALSE(fs::exists(root_ / "setup.exe"));

  ASSERT_EQ(Pack("").Status, 0);
  RunResult stacked = RunCommand(Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml") + " --stub " +
                                 Quote(root_ / "setup.exe") + " -o " + Quote(root_ / "again.exe"));
  EXPECT_EQ(stacked.Status, 1) << stacked.Output;
  EXPECT_NE(stacked.Output.find("already carries an install package"), std::string::npos) << stacked.Output;

  EXPECT_EQ(RunCommand(Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml")).Status, 1);  // no --output
  EXPECT_EQ(Extract("").Status, 1);                                                       // no command
  EXPECT_EQ(RunCommand(Quote(kExtractTool) + " -t " + Quote(root_ / "missing.exe")).Status, 1);
  // A file without a package ends in status 2, as the next run shows, so status 1 here speaks of
  // the command line itself.
  EXPECT_EQ(RunCommand(Quote(kExtractTool) + " -t -e " + Quote(root_ / "stub.exe")).Status, 1);  // two commands
  RunResult notSetup = RunCommand(Quote(kExtractTool) + " -l " + Quote(root_ / "project" / "LICENSE.txt"));
  EXPECT_EQ(notSetup.Status, 2) << notSetup.Output;
}

// SOURCE_DATE_EPOCH fixes the build time, so two builds agree to the byte on any machine: neither
// the number of threads nor the time zone (the files' dates are then written in UTC) changes them.
TEST_F(CommandLine, SourceDateEpochMakesTheSetupFileReproducible) {
  WriteProject();
  auto packWith = [&](const std::string& environment, const std::string& threads, const char* output) {
    return RunCommand(environment + " " + Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml") + " --stub " +
                      Quote(root_ / "stub.exe") + " -o " + Quote(root_ / output) + " -q -j " + threads);
  };
  // Thread count and time zone change together between the two builds; JST-9 means nine hours
  // ahead of UTC. Both builds write the same name, so the first is read into memory before the
  // second replaces it.
  ASSERT_EQ(packWith("SOURCE_DATE_EPOCH=1700000000 TZ=UTC0", "1", "setup.exe").Status, 0);
  std::vector<uint8_t> first = ReadBytes(root_ / "setup.exe");
  ASSERT_EQ(packWith("SOURCE_DATE_EPOCH=1700000000 TZ=JST-9", "3", "setup.exe").Status, 0);
  EXPECT_EQ(ReadBytes(root_ / "setup.exe"), first);

  // Among them are a trailing letter, a sign, a fraction, a leading blank, a number beyond 64
  // bits, and 253402300800, the first second of the year 10000 and so the first with a five-digit
  // year.
  for (const char* value : {"", "12x", "-5", "1.5", " 7", "99999999999999999999", "253402300800"}) {
    SCOPED_TRACE(value);
    // The single quotes carry the leading blank of " 7" through the shell. bad.exe is a name no
    // earlier build wrote, so its absence below means something.
    RunResult bad = packWith(std::string("SOURCE_DATE_EPOCH='") + value + "'", "1", "bad.exe");
    EXPECT_EQ(bad.Status, 1) << bad.Output;
    EXPECT_NE(bad.Output.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad.Output;
    EXPECT_FALSE(fs::exists(root_ / "bad.exe"));
  }
}

}  // namespace
}  // namespace kestrin::test
