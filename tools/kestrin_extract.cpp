// kestrin-extract: lists, tests and extracts the contents of a Kestrin setup file without running
// it, reading the package exactly as the setup program does.
//
// Exit status: 0 all good; 1 usage error (bad options, the setup file or password file cannot be
// opened); 2 the package is damaged, a check failed, or an entry was unsafe and skipped; 3 the
// package is encrypted and the password is missing or wrong.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "package/records.h"
#include "tools/ansi_text.h"
#include "tools/entry_paths.h"
#include "package/extension_record.h"
#include "package/translations.h"
#include "package/package_extensions.h"
#include "tools/package_examiner.h"
#include "tools/password_source.h"

namespace fs = std::filesystem;
using namespace kestrin;

namespace {

enum ExitStatus { kOk = 0, kUsage = 1, kDamaged = 2, kWrongPassword = 3 };

void Report(const std::string& message) { std::fprintf(stderr, "kestrin-extract: %s\n", message.c_str()); }

// Decodes the entry's names by the package's text marker and checks them; the reason they are
// unsafe, or "" with subFolder and name set.
std::string EntryUnsafeReason(const PackageExaminer& reader, std::size_t index, std::string& subFolder, std::string& name) {
  // Decoding comes first because the name rules work on UTF-8; names that cannot be decoded are
  // never passed on to them.
  if (!reader.EntryNames(index, subFolder, name)) return "a name that is not valid UTF-8, though the package is marked so";
  return UnsafeEntryReason(subFolder, name);
}

// For callers that want only the verdict. Extract takes the other overload, since it needs the
// decoded names for its path.
std::string EntryUnsafeReason(const PackageExaminer& reader, std::size_t index) {
  std::string subFolder, name;
  return EntryUnsafeReason(reader, index, subFolder, name);
}

// Prints the package's settings without asking for a password. Unusable translations only lower
// the status that is returned at the end, while a licence text that cannot be decoded ends the
// call with an exception.
int Info(PackageExaminer& reader) {
  const TInstallInfo& info = reader.Info();
  const InstallTexts& texts = reader.Texts();
  std::printf("Program name:      %s\n", texts.ProgramName().c_str());
  std::printf("Version:           %s\n", texts.Version().c_str());
  std::printf("Main executable:   %s\n", texts.MainExe().c_str());
  std::printf("Default folder:    %s\n", texts.DefaultSubdir().c_str());
  std::printf("Start menu folder: %s\n", texts.StartMenuFolder().c_str());
  std::printf("App data folder:   %s\n", texts.AppDataFolder().c_str());
  // The first slot with a zero length ends the list, so the shortcuts must fill the six slots from
  // the front without gaps.
  for (int k = 0; k < 6 && info.ExtraFiles[k].Length != 0; ++k)
    std::printf("Shortcut:          %s -> %s\n", texts.ExtraName(k).c_str(), texts.ExtraFile(k).c_str());
  // The extension record's entries (extension_record.h), one line each.
  std::string_view extension;
  ReadExtensionRecord(info, extension);  // checked when the package was opened
  // Each entry must end in a newline and hold an equals sign. The step relies on the newline:
  // without one, npos + 1 wraps to 0 and rest would not get shorter.
  for (std::string_view rest = extension; !rest.empty(); rest.remove_prefix(rest.find('\n') + 1)) {
    const std::string_view entry = rest.substr(0, rest.find('\n'));
    const std::size_t equals = entry.find('=');
    // The views are not NUL-terminated, so both lengths are passed along. For "a=bc" the equals
    // sign is at 1, the key has 1 character and the value 4 - 1 - 1 = 2.
    std::printf("Extension:         %.*s = %.*s\n", int(equals), entry.data(), int(entry.size() - equals - 1),
                entry.data() + equals + 1);
  }
  // The languages of the translations (package/translations.h), each by its code, name and
  // direction, and whether a licence of its own comes with it.
  // Translations the setup program would not use are reported, and the rest is still shown.
  int status = kOk;
  std::string translations;
  try {
    // When this throws, translations stays empty and the language list below is skipped.
    translations = reader.ReadTranslations();
  } catch (const PackageError& e) {
    std::printf("Languages:         none usable (the setup program speaks English)\n");
    Report(e.what());
    status = kDamaged;
  }
  TranslationBlock block{translations.data(), uint32_t(translations.size())};
  if (!translations.empty() && block.Check()) {
    std::printf("Languages:         %u%s\n", unsigned(block.count),
                ExtensionValue(extension, kAskLanguageKey) == "yes" ? " (the setup asks which to use)" : "");
    for (uint32_t k = 0; k < block.count; ++k) {
      // A section starts with three NUL-terminated strings in a row: code, direction, name. Each
      // is found by stepping over the one before it and its NUL; with "de", "ltr" and "Deutsch"
      // the direction starts at offset 3 and the name at 7. Only a block that passed Check() may
      // be walked like this.
      const char* code = block.Section(k).data();
      const char* direction = code + std::strlen(code) + 1;
      const char* name = direction + std::strlen(direction) + 1;
      std::printf("Language:          %s %s (%s)%s\n", code, name, direction,
                  block.Licence(k).empty() ? "" : ", with its own licence");
    }
  }
  std::printf("Text encoding:     %s\n", reader.Utf8Text() ? "UTF-8" : "ANSI code page (read as Windows-1252)");
  std::printf("Show licence:      %s\n", info.ShowLicense ? "yes" : "no");
  std::printf("Setup program:     %u bytes\n", unsigned(info.ArchiveOffset));
  std::printf("Files:             %zu\n", reader.Entries().size());
  std::printf("Compressed:        %s\n", reader.Compressed() ? "yes" : "no");
  if (reader.Solid()) {
    const SolidSettings& solid = reader.Reader().Solidity();
    std::printf("Method:            solid LZMA, groups of %u bytes, decoded on up to %u threads\n",
                unsigned(solid.GroupBytes), reader.Reader().DecodeThreads());
  } else {
    std::printf("Method:            classic blocks\n");
  }
  std::printf("Encrypted:         %s\n", !reader.Encrypted()                   ? "no"
                                         : HasPasswordCheck(reader.Header()) ? "yes (with password check)"
                                                                             : "yes");
  // The cut comes before the decoding, so bytes behind the NUL cannot make the UTF-8 check fail.
  // Without a NUL, find gives npos, the largest possible value, and min keeps the full length.
  std::string raw = reader.ReadLicenseText(), license;
  // The setup program shows the licence up to its first NUL.
  raw.resize(std::min(raw.size(), raw.find('\0')));
  if (!DecodePackageText(reader.Utf8Text(), raw, AnsiToUtf8, license))
    throw PackageError("the licence text is not valid UTF-8, though the package is marked as UTF-8");
  // Carriage returns are left out of the printed text only; the byte count is that of the decoded
  // text with them. "ab\r\n" counts as 4 bytes and prints 3. A newline is added when the text does
  // not end in one, so the next output starts on a fresh line.
  std::string shown;
  for (char c : license)
    if (c != '\r') shown += c;
  std::printf("Licence text:      %zu bytes\n%s%s", license.size(), shown.c_str(),
              shown.empty() || shown.back() == '\n' ? "" : "\n");
  return status;
}

// Prints one row per entry from the directory alone, without decoding any content. Unsafe entries
// are listed too, with the reason behind the path, and make the exit status kDamaged. The
// Encrypted column is a property of the package, so it is the same in each row.
int List(PackageExaminer& reader) {
  int status = kOk;
  std::printf("%12s %12s  %-9s  %s\n", "Size", "Stored", "Encrypted", "Path");
  for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
    const TFileEntry& entry = reader.Entries()[i];
    std::string note, reason = EntryUnsafeReason(reader, i);
    if (!reason.empty()) {
      note = "  [unsafe: " + reason + "]";
      status = kDamaged;
    }
    std::printf("%12llu %12llu  %-9s  %s%s\n", (unsigned long long)entry.OriginalSize,
                (unsigned long long)entry.StoredSize, reader.Encrypted() ? "yes" : "no", reader.EntryLabel(i).c_str(),
                note.c_str());
  }
  return status;
}

// Compares what a chain gave with the entry's size and, where the entry carries one, its CRC.
std::string CheckResult(const TFileEntry& entry, const ChainResult& result) {
  // The size is compared first, so content that came out too short or too long is reported by its
  // length and not as a CRC mismatch.
  if (result.Bytes != entry.OriginalSize)
    return "gives " + std::to_string(result.Bytes) + " bytes, the directory says " + std::to_string(entry.OriginalSize);
  // An entry that carries no CRC passes on its size alone.
  if (auto crc = ReadContentCrc(entry); crc && *crc != result.Crc) {
    char text[96];
    std::snprintf(text, sizeof text, "CRC-32 %08X does not match the stored %08X", unsigned(result.Crc), unsigned(*crc));
    return text;
  }
  return "";
}

// Decodes each entry and keeps going after a failure, so that one run names all the bad ones. A
// failed whole-package check does not stop it either, since the entries then show where the damage
// lies; a package without that CRC is not counted as a failure.
int Test(PackageExaminer& reader) {
  int status = kOk;
  std::size_t failed = 0;
  switch (reader.CheckWhole()) {
    case PackageCheck::Passed:
      std::printf("whole package: CRC-32 OK\n");
      break;
    case PackageCheck::Failed:
      Report("the package is damaged or incomplete: its bytes do not give the whole-package CRC-32");
      status = kDamaged;
      break;
    case PackageCheck::Absent:
      break;
  }
  for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
    const TFileEntry& entry = reader.Entries()[i];
    std::string label = "entry " + std::to_string(i + 1) + " \"" + reader.EntryLabel(i) + "\"";
    std::string problem;
    try {
      // The callback throws the decoded bytes away, as the returned size and CRC are all the check
      // needs.
      problem = CheckResult(entry, reader.ReadEntry(i, [](const uint8_t*, std::size_t) {}));
      if (!problem.empty()) problem = label + ": " + problem;
    } catch (const PackageError& e) {
      problem = e.what();
    }
    // An unsafe name is reported only when the content is good, so an entry gives at most one
    // problem and is counted once in failed.
    if (std::string reason = EntryUnsafeReason(reader, i); problem.empty() && !reason.empty())
      problem = label + ": unsafe: " + reason;
    if (!problem.empty()) {
      Report(problem);
      ++failed;
      status = kDamaged;
    }
  }
  // The whole-package check does not enter this count: with 10 entries and 3 failures it prints "7
  // of 10 files OK" whether or not that check passed.
  std::printf("%zu of %zu files OK\n", reader.Entries().size() - failed, reader.Entries().size());
  return status;
}

// Writes the entries below folder, each on its own: a problem with one is reported, lowers the
// status and leaves the rest to go on. Only the creation of the output folder itself is outside
// the per-entry handling, so its failure ends the whole run.
int Extract(PackageExaminer& reader, const fs::path& folder) {
  int status = kOk;
  std::size_t written = 0;
  fs::create_directories(folder);
  for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
    const TFileEntry& entry = reader.Entries()[i];
    std::string label = "entry " + std::to_string(i + 1) + " \"" + reader.EntryLabel(i) + "\"";
    std::string subFolder, name;
    // This check must stay ahead of the path building: it fills subFolder and name, and
    // EntryRelativePath accepts only names that passed it.
    if (std::string reason = EntryUnsafeReason(reader, i, subFolder, name); !reason.empty()) {
      Report("skipped unsafe " + label + ": " + reason);
      status = kDamaged;
      continue;
    }
    fs::path target = folder / EntryRelativePath(subFolder, name);
    std::string problem;
    try {
      fs::create_directories(target.parent_path());
      // An existing file of the same name is emptied here, so its old content is gone even if the
      // entry then fails.
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error(label + ": cannot create " + PathToUtf8(target));
      // The bytes go to disk as they are decoded, before size and CRC are known. That is why a
      // failed check has to remove the file afterwards.
      ChainResult result = reader.ReadEntry(i, [&](const uint8_t* data, std::size_t size) {
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
      });
      // Closing flushes the stream's buffer, and a full disk may show only then. The state is
      // therefore tested after close; the callback does not look at it.
      out.close();
      if (!out) throw std::runtime_error(label + ": cannot write " + PathToUtf8(target));
      problem = CheckResult(entry, result);
      if (!problem.empty()) problem = label + ": " + problem;
    } catch (const PackageError& e) {
      problem = e.what();
    } catch (const fs::filesystem_error& e) {
      // filesystem_error derives from runtime_error, so its handler must come first. It adds the
      // label, which the runtime_errors thrown above already carry.
      problem = label + ": " + e.what();
    } catch (const std::runtime_error& e) {
      problem = e.what();
    }
    if (!problem.empty()) {
      // Nothing half-extracted or failing its check is left behind.
      std::error_code ignored;
      // The stream was local to the try block and is closed by now, which Windows needs before it
      // deletes a file. The error_code overload keeps a failed removal from throwing and ending
      // the loop.
      fs::remove(target, ignored);
      Report(problem);
      status = kDamaged;
      continue;
    }
    ++written;
  }
  std::printf("extracted %zu of %zu files to %s\n", written, reader.Entries().size(), PathToUtf8(folder).c_str());
  return status;
}

}  // namespace

// Handles the options first, then opens the package and runs the one chosen action. The actions
// return their own status; what they throw is turned into an exit status by the handlers at the
// end.
int main(int argc, char** argv) {
  CLI::App app{"Lists, tests and extracts the contents of a Kestrin setup file without running it.", "kestrin-extract"};
  app.footer(
      "Text is printed and file names are written as UTF-8 (UTF-16 names on Windows). A package made before packages "
      "held UTF-8 has its text in the ANSI code page of the Windows that packed it; it is read as Windows-1252, the "
      "code page kestrin-pack wrote then, since Linux has no ANSI code page to take.");
  std::string setupFile, outputFolder = ".", passwordFile;
  bool list = false, test = false, extract = false, info = false;
  app.add_option("setup", setupFile, "The setup file")->required();
  auto* listFlag = app.add_flag("-l,--list", list, "List the files: size, stored size, encrypted or not, path");
  auto* testFlag = app.add_flag("-t,--test", test, "Decode every file and check its size and CRC-32");
  auto* extractFlag = app.add_flag("-e,--extract", extract, "Extract the files into the output folder");
  auto* infoFlag = app.add_flag("-i,--info", info, "Show the settings record and the licence text");
  // An exclusion works in both directions, so each pair of actions is named just once.
  listFlag->excludes(testFlag, extractFlag, infoFlag);
  testFlag->excludes(extractFlag, infoFlag);
  extractFlag->excludes(infoFlag);
  app.add_option("-d,--dir", outputFolder, "Output folder for --extract")->capture_default_str();
  auto* passwordOption = app.add_option("--password-file", passwordFile,
                                        "File holding the password (else the environment variable KESTRIN_PASSWORD)");
  try {
    app.parse(argc, argv);
    // Thrown inside the try block so that a missing action is printed and answered like the
    // parser's own errors.
    if (!list && !test && !extract && !info) throw CLI::RequiredError("one of --list, --test, --extract, --info");
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives here as a ParseError, with exit code 0. The library's
    // various other codes are all folded into kUsage.
    return app.exit(e) == 0 ? kOk : kUsage;
  }

  try {
    PackageExaminer reader{fs::path(setupFile)};
    // Info and List return before the password step, so an encrypted package can be shown and
    // listed without one.
    if (info) return Info(reader);
    if (list) return List(reader);
    if (reader.Encrypted()) {
      std::optional<fs::path> passwordPath;
      if (passwordOption->count()) passwordPath = fs::path(passwordFile);
      auto password = LoadPassword(passwordPath);
      // No password at all is thrown as WrongPasswordError to end with status 3; PasswordError,
      // for a password source that fails, ends with 1.
      if (!password)
        throw WrongPasswordError("the package is encrypted: give its password with --password-file FILE or the "
                                 "environment variable KESTRIN_PASSWORD");
      reader.UsePassword(*password);
    }
    // The action check above and the two returns leave only test or extract here.
    return test ? Test(reader) : Extract(reader, fs::path(outputFolder));
  } catch (const OpenError& e) {
    Report(e.what());
    return kUsage;
  } catch (const PasswordError& e) {
    Report(e.what());
    return kUsage;
  } catch (const WrongPasswordError& e) {
    Report(e.what());
    return kWrongPassword;
  } catch (const std::exception& e) {
    // Must stay the last handler: it takes whatever the ones above did not and reports it as
    // damage.
    Report(e.what());
    return kDamaged;
  }
}
