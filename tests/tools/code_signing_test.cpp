// kestrin-pack --sign-*: the setup file is signed with osslsigncode before it is put in place, a
// failed signing leaves nothing behind, and option combinations that cannot sign are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/tiny_program.h"
#include "tests/tools/tool_test_support.h"
#include "tools/package_examiner.h"

namespace kestrin::test {
namespace {

// Runs the packing tool from the command line on a small project and judges it by exit status,
// output text and what is left in the out folder. The fixture lays down the project and a stub
// program; tests that really sign call MakeCertificates first, then Pack, and check the result
// with osslsigncode. Signed files are also read back with the extracting tool. Tests that need
// openssl and osslsigncode are skipped where the shell cannot find either.
bool HaveProgram(const char* name) { return RunCommand(std::string("command -v ") + name).Status == 0; }

// Distinctive enough that finding it in a tool's output means the password leaked, not a chance
// match.
const std::string kKeyPassword = "sign-secret-42";

class Signing : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The content depends only on size and seed, so a test can generate it again to compare with
    // an extracted copy.
    WriteBytes(root_ / "project" / "dist" / "app.exe", SampleData(100000, 1));
    WriteText(root_ / "project" / "kestrin.toml",
              "[product]\nname = \"Signed Product\"\nmain_exe = \"app.exe\"\n[package]\nsource = \"dist\"\n");
    WriteBytes(root_ / "stub.exe", TinyProgram());
    // OutputFolder iterates over this folder, which would throw if it did not exist, even when no
    // setup file was written.
    fs::create_directories(root_ / "out");
  }

  // A self-signed code-signing certificate and its key: plain, encrypted with kKeyPassword, and
  // both in a PKCS#12 bundle under the same password; another key that does not match; the
  // password in a file and a wrong one.
  void MakeCertificates() {
    // GTEST_SKIP returns from this helper alone, so each caller must test IsSkipped() straight
    // after the call or it would go on without certificates.
    if (!HaveProgram("openssl") || !HaveProgram("osslsigncode")) GTEST_SKIP() << "needs openssl and osslsigncode";
    // openssl takes the first line of a pass file as the password, so the newline is not part of
    // it.
    WriteText(root_ / "pass.txt", kKeyPassword + "\n");
    WriteText(root_ / "wrong.txt", "not-the-password\n");
    // The order matters: the first command writes the plain key and certificate, from which the
    // encrypted key and the bundle are then made. Joined with &&, the first failure stops the
    // chain and becomes its status.
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=Kestrin-Test "
        "-addext extendedKeyUsage=codeSigning -keyout " + Quote(root_ / "key.pem") + " -out " + Quote(root_ / "cert.pem") +
        " && openssl pkey -in " + Quote(root_ / "key.pem") + " -aes256 -passout file:" + Quote(root_ / "pass.txt") +
        " -out " + Quote(root_ / "encrypted-key.pem") +
        " && openssl pkcs12 -export -in " + Quote(root_ / "cert.pem") + " -inkey " + Quote(root_ / "key.pem") +
        " -passout file:" + Quote(root_ / "pass.txt") + " -out " + Quote(root_ / "bundle.p12") +
        " && openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out " + Quote(root_ / "other-key.pem");
    RunResult made = RunCommand("(" + make + ")");
    ASSERT_EQ(made.Status, 0) << made.Output;
  }

  // Both strings go into the shell command unquoted: options must quote their own paths, as File
  // does, and a non-empty environment must end in a space to stay apart from the tool's name.
  RunResult Pack(const std::string& options, const std::string& environment = "") {
    return RunCommand(environment + Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml") + " --stub " +
                      Quote(root_ / "stub.exe") + " -o " + Quote(root_ / "out" / "setup.exe") + " " + options);
  }

  std::string File(const char* name) { return Quote(root_ / name); }

  // Directory iteration has no fixed order, hence the sort. Comparing the whole list also exposes
  // temporary files left beside the setup file.
  std::vector<std::string> OutputFolder() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root_ / "out")) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Signing, SignedSetupFileCarriesAVerifiableSignature) {
  MakeCertificates();
  if (IsSkipped()) return;
  const struct {
    const char* Name;
    std::string Options;
  } cases[] = {
      {"certificate and key", "--sign-cert " + File("cert.pem") + " --sign-key " + File("key.pem")},
      {"encrypted key and its password", "--sign-cert " + File("cert.pem") + " --sign-key " + File("encrypted-key.pem") +
                                             " --sign-pass-file " + File("pass.txt")},
      {"PKCS#12 bundle", "--sign-pkcs12 " + File("bundle.p12") + " --sign-pass-file " + File("pass.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this, a file from the previous case could pass for the result of this one.
    fs::remove(root_ / "out" / "setup.exe");
    RunResult pack = Pack(c.Options);
    ASSERT_EQ(pack.Status, 0) << pack.Output;
    EXPECT_EQ(pack.Output.find(kKeyPassword), std::string::npos) << pack.Output;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"setup.exe"});
    // The certificate is self-signed, so it serves as its own authority when the signature is
    // verified.
    RunResult verify = RunCommand("osslsigncode verify -CAfile " + File("cert.pem") + " " + Quote(root_ / "out" / "setup.exe"));
    EXPECT_EQ(verify.Status, 0) << verify.Output;
    EXPECT_NE(verify.Output.find("Signature verification: ok"), std::string::npos) << verify.Output;
    EXPECT_NE(verify.Output.find("Subject: /CN=Kestrin-Test"), std::string::npos) << verify.Output;

    // The package is read as before: the signature after it does not count.
    for (const char* command : {"-l", "-t", "-i"}) {
      RunResult read = RunCommand(Quote(kExtractTool) + " " + command + " " + Quote(root_ / "out" / "setup.exe"));
      EXPECT_EQ(read.Status, 0) << command << ": " << read.Output;
    }
    RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "extracted") + " " +
                                   Quote(root_ / "out" / "setup.exe"));
    EXPECT_EQ(extract.Status, 0) << extract.Output;
    EXPECT_EQ(ReadBytes(root_ / "extracted" / "app.exe"), SampleData(100000, 1));
    // The next case must extract its own app.exe rather than be compared with this one's.
    fs::remove_all(root_ / "extracted");
  }

  // A byte of the package flipped in a signed file fails the whole-package check.
  const std::size_t programBytes = PackageExaminer(root_ / "out" / "setup.exe").Info().ArchiveOffset;
  std::vector<uint8_t> bytes = ReadBytes(root_ / "out" / "setup.exe");
  // An exclusive or with a non-zero mask changes the byte whatever it held. The file is the one
  // signed by the last case, the PKCS#12 bundle.
  bytes[programBytes + 600] ^= 0x10;
  WriteBytes(root_ / "out" / "setup.exe", bytes);
  RunResult test = RunCommand(Quote(kExtractTool) + " -t " + Quote(root_ / "out" / "setup.exe"));
  EXPECT_EQ(test.Status, 2) << test.Output;
  EXPECT_NE(test.Output.find("damaged or incomplete"), std::string::npos) << test.Output;
}

TEST_F(Signing, FailedSigningLeavesNoFileAndKeepsAnEarlierOne) {
  MakeCertificates();
  if (IsSkipped()) return;
  const struct {
    const char* Name;
    std::string Options;
    const char* Message;  // from osslsigncode
  } cases[] = {
      {"wrong password", "--sign-cert " + File("cert.pem") + " --sign-key " + File("encrypted-key.pem") +
                             " --sign-pass-file " + File("wrong.txt"), "Failed to decode private key"},
      {"key of another certificate", "--sign-cert " + File("cert.pem") + " --sign-key " + File("other-key.pem"),
       "consistency of a private key"},
      {"unreachable time-stamp server",
       "--sign-pkcs12 " + File("bundle.p12") + " --sign-pass-file " + File("pass.txt") + " --timestamp http://127.0.0.1:1/",
       "timestamping failed"},
  };
  // Not even a program, so any rewriting or signing of the old file would show in the comparison.
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each failure runs twice: with an empty out folder, which must stay empty, and with an older
    // setup file, which must survive byte for byte.
    for (bool hadEarlier : {false, true}) {
      fs::remove(root_ / "out" / "setup.exe");
      if (hadEarlier) WriteBytes(root_ / "out" / "setup.exe", earlier);
      RunResult pack = Pack(c.Options);
      EXPECT_EQ(pack.Status, 2) << pack.Output;
      EXPECT_NE(pack.Output.find("signing failed"), std::string::npos) << pack.Output;
      // The tool's own message is not enough: osslsigncode's explanation must be passed on too,
      // which also proves that the case failed for its intended reason.
      EXPECT_NE(pack.Output.find(c.Message), std::string::npos) << pack.Output;
      EXPECT_EQ(pack.Output.find(kKeyPassword), std::string::npos) << pack.Output;
      EXPECT_EQ(OutputFolder(), hadEarlier ? std::vector<std::string>{"setup.exe"} : std::vector<std::string>{});
      if (hadEarlier) {
        EXPECT_EQ(ReadBytes(root_ / "out" / "setup.exe"), earlier);
      }
    }
  }
}

// The winget manifest names the file as it is published: signed, its hash taken after signing.
TEST_F(Signing, WingetManifestHashIsTheSignedFiles) {
  MakeCertificates();
  if (IsSkipped()) return;
  // Replaces the fixture's project file with one that also has a version, a publisher and a
  // [winget] section for the manifest.
  WriteText(root_ / "project" / "kestrin.toml",
            "[product]\nname = \"Signed Product\"\nversion = \"1.0\"\npublisher = \"Example\"\nmain_exe = \"app.exe\"\n"
            "[package]\nsource = \"dist\"\n[winget]\nlicense = \"MIT\"\nshort_description = \"A product\"\n");
  RunResult pack = Pack("--sign-cert " + File("cert.pem") + " --sign-key " + File("key.pem") + " --winget-manifest " +
                        File("manifest") + " --winget-id Example.Signed --winget-url https://example.com/setup.exe");
  ASSERT_EQ(pack.Status, 0) << pack.Output;
  RunResult sum = RunCommand("sha256sum " + Quote(root_ / "out" / "setup.exe"));
  ASSERT_EQ(sum.Status, 0) << sum.Output;
  // sha256sum prints 64 hexadecimal digits before the file name. They are lowercase while the
  // manifest is expected in uppercase, so they are converted before the search.
  std::string hash = sum.Output.substr(0, 64);
  for (char& c : hash) c = char(std::toupper(uint8_t(c)));
  const std::vector<uint8_t> manifest = ReadBytes(root_ / "manifest" / "Example.Signed.installer.yaml");
  // Signing changes the file's bytes, so a hash taken before it would not match the one computed
  // here from the finished file.
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("  InstallerSha256: " + hash + "\n"), std::string::npos);
  RunResult verify = RunCommand("osslsigncode verify -CAfile " + File("cert.pem") + " " + Quote(root_ / "out" / "setup.exe"));
  EXPECT_NE(verify.Output.find("Signature verification: ok"), std::string::npos) << verify.Output;
}

TEST_F(Signing, OptionsThatCannotSignAreUsageErrors) {
  // Only their existence is checked before signing, so no real certificate is needed.
  for (const char* name : {"cert.pem", "key.pem", "bundle.p12", "pass.txt"}) WriteText(root_ / name, "placeholder\n");
  // Used as PATH in the last case, an empty folder hides osslsigncode even on machines that have
  // it installed.
  fs::create_directories(root_ / "empty-bin");
  const struct {
    const char* Name;
    std::string Options, Environment;
    const char* Message;
  } cases[] = {
      {"certificate without key", "--sign-cert " + File("cert.pem"), "", "--sign-cert requires --sign-key"},
      {"key without certificate", "--sign-key " + File("key.pem"), "", "--sign-key requires --sign-cert"},
      {"bundle and certificate",
       "--sign-pkcs12 " + File("bundle.p12") + " --sign-cert " + File("cert.pem") + " --sign-key " + File("key.pem"), "",
       "excludes"},
      {"missing certificate", "--sign-cert " + File("missing.pem") + " --sign-key " + File("key.pem"), "",
       "missing.pem"},
      {"missing password file", "--sign-pkcs12 " + File("bundle.p12") + " --sign-pass-file " + File("missing.txt"), "",
       "missing.txt"},
      {"password file without a key", "--sign-pass-file " + File("pass.txt"), "", "--sign-pass-file: needs"},
      {"time stamp without a key", "--timestamp http://127.0.0.1:1/", "", "--timestamp: needs"},
      {"no osslsigncode", "--sign-pkcs12 " + File("bundle.p12"), "PATH=" + Quote(root_ / "empty-bin") + " ",
       "osslsigncode, which was not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunResult pack = Pack(c.Options, c.Environment);
    // Status 1 marks a refused command line, as against 2 for a signing that was tried and failed.
    EXPECT_EQ(pack.Status, 1) << pack.Output;
    EXPECT_NE(pack.Output.find(c.Message), std::string::npos) << pack.Output;
    // The refusal must come before anything is written, so the folder stays empty through all the
    // cases and needs no clearing between them.
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kestrin::test
