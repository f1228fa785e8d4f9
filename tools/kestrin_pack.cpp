// kestrin-pack: builds a setup file from a kestrin.toml project file and its source folder.
//
// Exit status: 0 the setup file was written; 1 usage error, or the project file, a value in it,
// the stub, the password source, SOURCE_DATE_EPOCH, the signing set-up or the winget options are
// wrong; 2 the build failed (a file could not be read or written, or signing failed).
//
// The stub's resources are rewritten with the product's face (product_face.h) before the package
// is appended, so ArchiveOffset is the rewritten program's size and signing, which runs on the
// finished file, covers both. --winget-manifest then writes the manifest of the final file.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "package/records.h"
#include "tools/ansi_text.h"
#include "tools/code_signing.h"
#include "tools/package_writer.h"
#include "tools/pe_resources.h"
#include "tools/product_face.h"
#include "tools/password_source.h"
#include "tools/progress_bar.h"
#include "tools/project_file.h"
#include "tools/sha256.h"
#include "tools/winget_manifest.h"

namespace fs = std::filesystem;
using namespace kestrin;

namespace {

// The running program's own file, to find the stub beside it.
fs::path ExecutablePath(const char* argv0) {
#ifdef _WIN32
  // The C runtime's full path of the program file.
  if (_pgmptr && *_pgmptr) return fs::path(_pgmptr);
#else
  // The link names the program file even when the shell found it through PATH, where argv[0] may
  // be a bare name. argv[0], taken relative to the current folder, is only the fallback.
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (!error) return path;
#endif
  return fs::absolute(argv0);
}

// Reads the whole setup program into memory. A file that cannot be opened or is a finished setup
// file raises ProjectError, which main answers with status 1.
std::vector<uint8_t> ReadStub(const fs::path& stub) {
  std::ifstream in(stub, std::ios::binary);
  if (!in) throw ProjectError("cannot read the stub " + PathToUtf8(stub) + " (name the setup program with --stub)");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A built setup file as the stub would carry its old package along into every new one.
  TInstallInfo tail;
  // The install record is the last thing in a setup file, so the marker is looked for in the final
  // sizeof tail bytes. The size test keeps the subtraction from going below the start of a shorter
  // file, and memcpy is used because that position need not be aligned for the structure.
  if (bytes.size() >= sizeof tail) {
    std::memcpy(&tail, bytes.data() + bytes.size() - sizeof tail, sizeof tail);
    if (HasInstallMarker(tail))
      throw ProjectError("the stub " + PathToUtf8(stub) + " already carries an install package; name the bare setup program");
  }
  return bytes;
}

// The build time from SOURCE_DATE_EPOCH, the reproducible-builds convention: decimal seconds
// since 1970, UTC. Unset: nullopt.
std::optional<int64_t> SourceDateEpoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (!value) return std::nullopt;
  constexpr int64_t kLast = 253402300799;  // 31 December 9999 23:59:59, the last OLE date
  std::string_view text(value);
  // from_chars stops at the first character that is no digit, so end must have reached the end of
  // the text: "12x" stops at the x and is refused. The minus sign is tested separately because
  // "-0" would otherwise pass as 0. A variable that is set but empty is an error and does not
  // count as unset.
  int64_t seconds = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || text[0] == '-' || error != std::errc() || end != text.data() + text.size() || seconds > kLast)
    throw ProjectError("SOURCE_DATE_EPOCH: \"" + std::string(text) + "\" is not a number of seconds since 1970 from 0 to " +
                       std::to_string(kLast));
  return seconds;
}

void Fail(const std::string& message) { std::fprintf(stderr, "kestrin-pack: %s\n", message.c_str()); }

}  // namespace

// Settles everything it can before the build: options, project, signing tool, password, stub and
// winget values are all dealt with ahead of WritePackage. Only the manifest's hash and files have
// to wait for the finished setup file.
int main(int argc, char** argv) {
  CLI::App app{"Builds a Kestrin setup file: the setup program (the stub) followed by an install\n"
               "package made from a kestrin.toml project file and its source folder.",
               "kestrin-pack"};
  app.footer(
      "Every text of the package (names, folders, file names, the licence) is stored as UTF-8 and the package is "
      "marked so; the limits of 255 (64 for the version) count UTF-8 bytes, so a character outside ASCII takes two "
      "to four of them. A licence file that is not UTF-8 is read as Windows-1252.");
  std::string projectFile = "kestrin.toml", output, stub, source, license, version, passwordFile;
  std::string signCert, signKey, signPkcs12, signPassFile, timestampUrl;
  std::string wingetFolder, wingetId, wingetUrl;
  bool compress = true, encrypt = false, fast = false, quiet = false;
  unsigned threads = 0;
  app.add_option("project", projectFile, "The project file")->capture_default_str();
  app.add_option("-o,--output", output, "The setup file to write")->required();
  app.add_option("--stub", stub, "The setup program to append the package to (default: setup.exe beside kestrin-pack)");
  auto* sourceOption = app.add_option("--source", source, "The folder to pack (overrides package.source)");
  auto* licenseOption = app.add_option("--license", license, "The licence text file (overrides product.license_file)");
  auto* versionOption = app.add_option("--product-version", version, "The version text (overrides product.version)");
  // The exclamation mark makes --no-compress the negative form, which sets the same variable to
  // false; --encrypt below works alike.
  auto* compressFlag = app.add_flag("--compress,!--no-compress", compress, "Compress the blocks, or store them (overrides package.compress)");
  auto* encryptFlag = app.add_flag("--encrypt,!--no-encrypt", encrypt, "Encrypt the package (overrides package.encrypt)");
  auto* passwordOption = app.add_option("--password-file", passwordFile,
                                        "File holding the encryption password (else the environment variable KESTRIN_PASSWORD)");
  app.add_flag("--fast", fast, "Faster compression at a lower ratio");
  app.add_option("-j,--threads", threads, "Threads coding blocks (default: one per core)");
  app.add_flag("-q,--quiet", quiet, "Print nothing but errors");
  auto* certOption = app.add_option("--sign-cert", signCert, "Sign the setup file (Authenticode) with this certificate "
                                                             "(PEM or DER; with --sign-key)")->check(CLI::ExistingFile);
  auto* keyOption = app.add_option("--sign-key", signKey, "The signing certificate's private key (PEM or DER)")
                        ->check(CLI::ExistingFile);
  auto* pkcs12Option = app.add_option("--sign-pkcs12", signPkcs12, "Sign with the certificate and key of this PKCS#12 "
                                                                   "file (.pfx, .p12)")->check(CLI::ExistingFile);
  auto* signPassOption = app.add_option("--sign-pass-file", signPassFile, "File holding the password of the signing key "
                                                                          "or PKCS#12 file")->check(CLI::ExistingFile);
  auto* timestampOption = app.add_option("--timestamp", timestampUrl, "RFC 3161 time-stamp server for the signature");
  auto* wingetOption = app.add_option("--winget-manifest", wingetFolder,
                                      "Write the winget manifest (schema " + std::string(kWingetManifestVersion) +
                                          ": version, installer and default-locale files) of the setup file into "
                                          "this folder; with --winget-id and --winget-url");
  auto* wingetIdOption = app.add_option("--winget-id", wingetId, "The manifest's PackageIdentifier (Publisher.Product)");
  auto* wingetUrlOption = app.add_option("--winget-url", wingetUrl, "The address the setup file is downloaded from");
  // needs() binds in one direction only, so the dependencies are written out from both sides: the
  // three winget options come together or not at all, and so do certificate and key. excludes()
  // covers both directions by itself.
  wingetOption->needs(wingetIdOption)->needs(wingetUrlOption);
  wingetIdOption->needs(wingetOption);
  wingetUrlOption->needs(wingetOption);
  certOption->needs(keyOption);
  keyOption->needs(certOption);
  pkcs12Option->excludes(certOption)->excludes(keyOption);
  try {
    app.parse(argc, argv);
    // These two options need either of two alternatives, whereas needs() would demand all the
    // options it names, so the rule is checked by hand. ValidationError is a ParseError and
    // reaches the handler below.
    for (auto* option : {signPassOption, timestampOption})
      if (option->count() && !certOption->count() && !pkcs12Option->count())
        throw CLI::ValidationError(option->get_name(), "needs --sign-cert and --sign-key, or --sign-pkcs12");
  } catch (const CLI::ParseError& e) {
    // Help and the like leave with 0; the library's other exit codes all become 1.
    return app.exit(e) == 0 ? 0 : 1;
  }

  try {
    Project project = LoadProject(fs::path(projectFile));
    // count() tells a given option from an untouched default. Without it, compress, which starts
    // as true, would override a project file that turns compression off. From here on project
    // holds the merged values, and the code below reads those.
    if (sourceOption->count()) project.Source = fs::path(source);
    if (licenseOption->count()) project.LicenseFile = fs::path(license);
    if (versionOption->count()) project.Version = version;
    if (compressFlag->count()) project.Compress = compress;
    if (encryptFlag->count()) project.Encrypt = encrypt;

    PackageOptions options;
    options.Compress = project.Compress;
    options.Method = project.Solid ? PackageMethod::Solid : PackageMethod::Classic;
    options.Level = fast ? EncoderLevel::Fast : EncoderLevel::Default;
    options.Threads = threads;
    // A malformed SOURCE_DATE_EPOCH throws ProjectError here, before anything is written.
    options.BuildTime = SourceDateEpoch();
    if (certOption->count() || pkcs12Option->count()) {
      SigningOptions signing{fs::path(signCert), fs::path(signKey), fs::path(signPkcs12), fs::path(signPassFile),
                             timestampUrl};
      fs::path tool = FindOsslsigncode();
      // tool and signing are captured by value because they are locals of this block, while the
      // callback is run later, during the build. Without signing options Sign stays empty, which
      // the closing message also reads.
      options.Sign = [tool, signing](const fs::path& file) { SignFile(tool, signing, file); };
    }
    std::optional<fs::path> passwordPath;
    if (passwordOption->count()) passwordPath = fs::path(passwordFile);
    if (project.Encrypt) {
      // The password source is read only when the package is to be encrypted. Otherwise
      // options.Password stays empty, and a password file that was named only earns a note.
      options.Password = LoadPassword(passwordPath);
      if (!options.Password)
        throw PasswordError("package.encrypt is set, but no password was given: use --password-file FILE or the "
                            "environment variable KESTRIN_PASSWORD");
    } else if (passwordPath && !quiet) {
      std::fprintf(stderr, "kestrin-pack: note: the package is not encrypted (package.encrypt or --encrypt), so the password is not used\n");
    }

    PackageInput input = PreparePackage(project);
    // Without --stub the program's own folder is searched, not the current one.
    fs::path stubPath = stub.empty() ? ExecutablePath(argv[0]).parent_path() / "setup.exe" : fs::path(stub);
    fs::path outputPath(output);
    std::error_code ignored;
    // equivalent compares the files themselves, so a link or another spelling of the stub's path
    // is caught too. When the stub does not exist, the test does not fire and ReadStub reports the
    // missing file.
    if (fs::exists(outputPath) && fs::equivalent(outputPath, stubPath, ignored))
      throw ProjectError("the output would overwrite the stub " + PathToUtf8(stubPath));
    const ProductFace face = PrepareProductFace(project, PathToUtf8(outputPath.filename()));
    if (!quiet)
      for (const std::string& note : face.Notes) std::fprintf(stderr, "kestrin-pack: note: %s\n", note.c_str());
    std::vector<uint8_t> stubBytes = ReadStub(stubPath);
    WingetInput winget{wingetId, wingetUrl, "", ""};
    if (wingetOption->count()) {
      // The architecture is read from the stub as it came from disk, before its resources are
      // rewritten.
      winget.Architecture = WingetArchitecture(stubBytes);
      CheckWingetInput(project, winget);  // before the build, which the manifest would only follow
    }
    try {
      // Replaces the stub's bytes in memory; the stub file itself is not touched. This has to
      // happen before WritePackage, which gets these bytes as the program in front of the package.
      stubBytes = ApplyProductFace(stubBytes, face);
    } catch (const PeError& e) {
      // Rethrown as ProjectError so that an unsuitable stub ends with status 1, as a wrong input,
      // and not with 2, as a failed build.
      throw ProjectError("the stub " + PathToUtf8(stubPath) + ": " + e.what());
    }

    // The callback holds a reference to bar, so bar is declared out here to outlive the whole of
    // WritePackage. With --quiet both the bar and the callback stay unset.
    std::optional<ProgressBar> bar;
    if (!quiet) {
      bar.emplace();
      options.Progress = [&](uint64_t done, uint64_t total) { bar->Update(done, total); };
    }
    PackageSummary summary = WritePackage(outputPath, stubBytes, input.Settings, input.Sources, options);
    // Ends the bar before anything else is printed.
    bar.reset();
    std::vector<fs::path> manifest;
    if (wingetOption->count()) {
      // Has to follow WritePackage: the hash covers the bytes users will download, and signing
      // changes them.
      winget.Sha256 = FileSha256(outputPath);  // of the file as written, signature included
      manifest = WriteWingetManifest(fs::path(wingetFolder), project, winget);
    }
    // MB here means 1,000,000 bytes, so 2,500,000 bytes print as 2.5 MB.
    if (!quiet)
      std::printf("kestrin-pack: wrote %s: %zu files, %.1f MB of content, %.1f MB setup file (%s%s%s)\n",
                  PathToUtf8(outputPath).c_str(), summary.Files, double(summary.ContentBytes) / 1e6,
                  double(summary.OutputBytes) / 1e6,
                  !options.Compress                               ? "stored"
                  : options.Method == PackageMethod::Solid ? "solid LZMA"
                                                                  : "compressed, classic",
                  options.Password ? ", encrypted" : "", options.Sign ? ", signed" : "");
    if (!quiet && !manifest.empty())
      std::printf("kestrin-pack: wrote the winget manifest %s and its installer and locale files\n",
                  PathToUtf8(manifest.front()).c_str());
    return 0;
  } catch (const ProjectError& e) {
    // This handler and the next two stand for wrong input and give 1. They must come before the
    // one for std::exception, which would otherwise take these errors as well and turn them into
    // 2.
    Fail(e.what());
    return 1;
  } catch (const PasswordError& e) {
    Fail(e.what());
    return 1;
  } catch (const SigningSetupError& e) {
    Fail(e.what());
    return 1;
  } catch (const std::exception& e) {
    Fail(e.what());
    return 2;
  }
}
