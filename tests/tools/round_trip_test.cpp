// Round trips: folders of many shapes packed by the writer come back byte for byte through
// kestrin-extract --test and --extract.
#include <gtest/gtest.h>

#include "tests/tools/tool_test_support.h"
#include "tools/entry_paths.h"
#include "tools/package_examiner.h"

namespace kestrin::test {
namespace {

// Sample content comes from SampleData and Random content from RandomBytes, whose fixed seed makes
// a failing size repeatable.
enum class Content { Sample, Random };
// Two independent switches in one value: Compressed and Encrypted turn compression on, Encrypted
// and EncryptedStored set a password.
enum class Mode { Compressed, Stored, Encrypted, EncryptedStored };

struct FileSpec {
  // Relative, with forward slashes. SourcesOf splits it for the writer, so "sub/b.txt" becomes
  // SubFolder "\sub" and Name "b.txt".
  const char* Path;
  std::size_t Size;
  Content Kind = Content::Sample;
};

struct RoundTripCase {
  const char* Name;
  std::vector<FileSpec> Files;
  // When false the settings keep no licence text, and the reader must then report ShowLicense 0
  // and an empty text.
  bool License;
  Mode Packing;
};

// Sizes in the table are set against this edge: 16 * kBlock + 1 is 1048577 bytes, sixteen full
// blocks and a seventeenth of a single byte.
constexpr std::size_t kBlock = 65536;

// Each row runs once per package method. The rows packed without compression use only sizes that
// are multiples of 8 (0, 8, 65536, 65544, 1048584); keep to that when adding files to them.
const RoundTripCase kCases[] = {
    {"empty folder", {}, false, Mode::Compressed},
    {"empty files", {{"a.txt", 0}, {"sub/b.txt", 0}}, false, Mode::Compressed},
    {"around 8 bytes", {{"1", 1}, {"7", 7}, {"8", 8}, {"9", 9}, {"r9", 9, Content::Random}}, true, Mode::Compressed},
    {"around one block",
     {{"below", kBlock - 1}, {"exact", kBlock, Content::Random}, {"above", kBlock + 1}},
     false,
     Mode::Compressed},
    {"17 blocks", {{"big.bin", 16 * kBlock + 1}}, true, Mode::Compressed},
    // Incompressible content whose length is not a multiple of 8 cannot be stored and does not fit
    // one compressed block.
    {"incompressible tails",
     {{"r1", kBlock - 1, Content::Random}, {"r2", 60001, Content::Random}, {"r3", 16 * kBlock + 1, Content::Random}},
     false,
     Mode::Compressed},
    {"deep subfolders",
     {{"app.exe", 4000}, {"a/b/c/d/e/f/g/h/deep.txt", 3000}, {"a/b/side.txt", 10}, {"z/last.dat", 100}},
     true,
     Mode::Compressed},
    {"stored",
     {{"empty", 0}, {"eight", 8}, {"block", kBlock, Content::Random}, {"sub/big", 16 * kBlock + 8}},
     true,
     Mode::Stored},
    {"encrypted",
     {{"empty", 0}, {"nine", 9}, {"sub/big.bin", 16 * kBlock + 1}, {"sub/noise", 5000, Content::Random}},
     true,
     Mode::Encrypted},
    {"encrypted and stored", {{"eight", 8}, {"more", kBlock + 8, Content::Random}}, false, Mode::EncryptedStored},
};

class RoundTrip : public ScratchTest {};

// Each case is checked twice over: through the command line, where the extracted tree must equal
// the source, and through PackageExaminer, which must agree on the licence and the number of
// entries.
TEST_F(RoundTrip, EveryFolderShapeComesBackExactly) {
  const std::string password = "correct horse";
  // The file ends in a newline that the packing password does not have, so the encrypted cases
  // pass only if the tool drops the line end.
  WriteText(root_ / "password.txt", password + "\n");
  uint32_t seed = 1;
  for (const PackageMethod method : {PackageMethod::Classic, PackageMethod::Solid})
  for (const RoundTripCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    SCOPED_TRACE(method == PackageMethod::Solid ? "solid, groups of 64 KiB" : "classic");
    // The seed doubles as folder name, so no case finds files left by another and the second
    // method does not reuse the folders of the first.
    fs::path work = root_ / std::to_string(seed);
    fs::path source = work / "source";
    // The "empty folder" case writes no file, so nothing else would create its source folder.
    fs::create_directories(source);
    for (const FileSpec& file : c.Files)
      WriteBytes(source / file.Path, file.Kind == Content::Random ? RandomBytes(file.Size, seed++) : SampleData(file.Size, seed++));
    // Moves on even when a case has no files. The first case uses folder "1" and leaves 2; the
    // next uses folder "2", takes seeds 2 and 3 for its files and leaves 5.
    ++seed;

    PackageOptions options;
    options.Method = method;
    options.GroupBytes = 65536;  // a file of a few blocks spans several groups
    options.Compress = c.Packing == Mode::Compressed || c.Packing == Mode::Encrypted;
    // Left unset in the other modes; the same field later decides whether the tool is given a
    // password file.
    if (c.Packing == Mode::Encrypted || c.Packing == Mode::EncryptedStored) options.Password = password;
    PackageSettings settings = TestSettings();
    const std::string license = "Licence line one\r\nline two\r\n";
    if (c.License) settings.LicenseText = license;
    fs::path setup = BuildPackage(work / "setup.exe", source, options, settings);

    std::string passwordOption = options.Password ? " --password-file " + Quote(root_ / "password.txt") : "";
    RunResult test = RunCommand(Quote(kExtractTool) + " -t " + Quote(setup) + passwordOption);
    EXPECT_EQ(test.Status, 0) << test.Output;
    RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(work / "out") + " " + Quote(setup) + passwordOption);
    EXPECT_EQ(extract.Status, 0) << extract.Output;
    // Tree lists regular files only and gives an empty map for a missing folder, so the empty case
    // passes whether or not the tool creates "out".
    EXPECT_EQ(Tree(work / "out"), Tree(source));

    // No password is given here, even for encrypted cases: the settings, the licence and the entry
    // count must be readable without one.
    PackageExaminer reader(setup);
    EXPECT_EQ(reader.Info().ShowLicense, c.License ? 1 : 0);
    EXPECT_EQ(reader.ReadLicenseText(), c.License ? license : "");
    EXPECT_EQ(reader.Entries().size(), c.Files.size());
  }
}

// Real files of every kind, a program among them, through groups smaller than some of the
// files, plain and encrypted: -t and -e give them back, and so does reading the entries in any
// order, each group decoded where it is needed.
TEST_F(RoundTrip, SolidGroupsGiveBackRealFilesInAnyOrder) {
  const fs::path source = root_ / "source";
  fs::create_directories(source / "bin");
  // On Linux this link leads to the running test program, which serves as a real executable.
  fs::copy_file("/proc/self/exe", source / "bin" / "tool.exe");
  // __FILE__ is the path the compiler was given; if relative, it resolves against the folder the
  // test is run from.
  fs::copy_file(fs::path(__FILE__), source / "round_trip_test.cpp");
  WriteBytes(source / "noise.bin", RandomBytes(3 * kBlock + 5, 7));
  WriteBytes(source / "empty", {});
  WriteBytes(source / "bin" / "small.dll", SampleData(300, 8));
  WriteText(root_ / "password.txt", "pass\n");
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    PackageOptions options;
    // Method is left at its default, which the check of Solid() below requires to be the solid
    // one. noise.bin, at 196613 bytes, is larger than three such groups.
    options.GroupBytes = 65536;
    if (encrypted) options.Password = "pass";
    const fs::path setup = BuildPackage(root_ / "setup.exe", source, options);
    const std::string password = encrypted ? " --password-file " + Quote(root_ / "password.txt") : "";
    RunResult test = RunCommand(Quote(kExtractTool) + " -t " + Quote(setup) + password);
    EXPECT_EQ(test.Status, 0) << test.Output;
    // Both passes extract to the same folder, so files from the plain pass could otherwise hide a
    // failure of the encrypted one.
    fs::remove_all(root_ / "out");
    RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " " + Quote(setup) + password);
    EXPECT_EQ(extract.Status, 0) << extract.Output;
    EXPECT_EQ(Tree(root_ / "out"), Tree(source));

    PackageExaminer reader(setup);
    ASSERT_TRUE(reader.Solid());
    if (encrypted) reader.UsePassword("pass");
    // Goes backwards, so the reader cannot rely on having just decoded what comes before an entry.
    // The test precedes the decrement: five entries give 4 down to 0, and the unsigned index never
    // wraps inside the body.
    for (std::size_t i = reader.Entries().size(); i-- > 0;) {
      const TFileEntry& entry = reader.Entries()[i];
      std::vector<uint8_t> content;
      // Content may arrive in several pieces, so each is appended.
      const ChainResult result = reader.ReadEntry(i, [&](const uint8_t* data, std::size_t size) {
        content.insert(content.end(), data, data + size);
      });
      std::string subFolder, name;
      ASSERT_TRUE(reader.EntryNames(i, subFolder, name));
      EXPECT_EQ(content, ReadBytes(source / EntryRelativePath(subFolder, name))) << name;
      // An entry without a stored CRC must give 0, the CRC-32 of no data.
      EXPECT_EQ(result.Crc, ReadContentCrc(entry).value_or(0)) << name;
    }
  }
}

// Blocks are coded on several threads but written in the order they were read: the data area is
// the same whatever the number of threads.
TEST_F(RoundTrip, OutputDoesNotDependOnTheNumberOfThreads) {
  // Six files of 196608 to 197108 bytes: all but the first end in a partial block.
  for (int k = 0; k < 6; ++k) WriteBytes(root_ / "source" / ("f" + std::to_string(k)), SampleData(3 * kBlock + 100 * k, k));
  auto dataArea = [&](unsigned threads) {
    PackageOptions options;
    options.Threads = threads;
    fs::path setup = BuildPackage(root_ / ("setup" + std::to_string(threads)), root_ / "source", options);
    PackageExaminer reader(setup);
    std::vector<uint8_t> bytes = ReadBytes(setup);
    // The data begins after the stub and the archive header.
    std::size_t start = kStub.size() + sizeof(TArchiveHeader);
    // Found by stepping back from the licence over the directory tail and the file entries, which
    // leaves the directory and the settings record out of the comparison.
    std::size_t end = reader.Info().LicenseOffset - sizeof(TDirectoryTail) - reader.Entries().size() * sizeof(TFileEntry);
    return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(end));
  };
  EXPECT_EQ(dataArea(1), dataArea(2));
  EXPECT_EQ(dataArea(1), dataArea(3));
}

// Names and text outside ASCII and outside any single code page: packed as UTF-8 with the marker,
// listed, shown and extracted under the same names on this system.
TEST_F(RoundTrip, UnicodeNamesAndTextComeBackUnderTheirOwnNames) {
  const std::string product = "\u00C6r\u00F8sk\u00F8bing Caf\u00E9 \u2014 \u0141\u00F3d\u017A \u6771\u4EAC";
  const std::string license = "Licence \u00E9\u00E8 \u0141\u00F3d\u017A \u6771\u4EAC \U0001F600\r\n";
  WriteBytes(root_ / "source" / "\u30C7\u30FC\u30BF" / "\u8AAC\u660E.txt", SampleData(1000, 1));
  WriteBytes(root_ / "source" / "\u03A9mega.bin", RandomBytes(70000, 2));
  WriteBytes(root_ / "source" / "app.exe", SampleData(100, 3));
  PackageSettings settings = TestSettings();
  settings.ProgramName = product;
  settings.DefaultSubdir = "\\" + product;
  settings.StartMenuFolder = "\\" + product;
  // The target comes first and the title second; -i prints them the other way round, as title ->
  // target.
  settings.Shortcuts = {{"\u03A9mega.bin", "\u03A9mega \u6771\u4EAC"}};
  settings.LicenseText = license;
  fs::path setup = BuildPackage(root_ / "setup.exe", root_ / "source", PackageOptions{}, settings);

  PackageExaminer reader(setup);
  EXPECT_TRUE(reader.Utf8Text());
  EXPECT_EQ(reader.Texts().ProgramName(), product);
  RunResult info = RunCommand(Quote(kExtractTool) + " -i " + Quote(setup));
  EXPECT_EQ(info.Status, 0) << info.Output;
  // The licence was packed with \r\n, but the shown text is expected to end its line with \n
  // alone.
  for (const std::string& line : std::vector<std::string>{"Program name:      " + product, "Default folder:    \\" + product,
                                  "Shortcut:          \u03A9mega \u6771\u4EAC -> \u03A9mega.bin",
                                  std::string("Text encoding:     UTF-8"), "Licence \u00E9\u00E8 \u0141\u00F3d\u017A \u6771\u4EAC \U0001F600\n"})
    EXPECT_NE(info.Output.find(line), std::string::npos) << line << "\n" << info.Output;
  RunResult list = RunCommand(Quote(kExtractTool) + " -l " + Quote(setup));
  EXPECT_EQ(list.Status, 0) << list.Output;
  // Listed names keep the package's backslash between folder and file, whatever the system's own
  // separator.
  EXPECT_NE(list.Output.find("\u30C7\u30FC\u30BF\\\u8AAC\u660E.txt"), std::string::npos) << list.Output;
  RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " " + Quote(setup));
  EXPECT_EQ(extract.Status, 0) << extract.Output;
  EXPECT_EQ(Tree(root_ / "out"), Tree(root_ / "source"));
}

// A package written before the marker holds Windows-1252: the tools read it so, on every system.
TEST_F(RoundTrip, PackageWithoutTheMarkerIsReadAsWindows1252) {
  WriteBytes(root_ / "source" / "app.exe", SampleData(100, 1));
  PackageSettings settings = TestSettings();
  // A hex escape runs on through every following hex digit; here each is followed by a character
  // that is not one, which matters when changing these texts.
  settings.ProgramName = "Caf\xE9 M\xFCller \x80";  // Windows-1252: "Café Müller €"
  settings.LicenseText = "Na\xEFve\r\n";
  PackageOptions options;
  options.Utf8Text = false;
  std::vector<PackageSource> sources = SourcesOf(root_ / "source");
  // Packs the content of app.exe under a Windows-1252 name and folder, so no file with such raw
  // bytes in its name has to exist on disk. Its subfolder sorts after the empty one, which keeps
  // the order of SourcesOf.
  sources.push_back({"r\xE9sum\xE9.txt", "\\d\xE9j\xE0", root_ / "source" / "app.exe"});
  fs::path setup = root_ / "old.exe";
  // Called directly because BuildPackage takes its sources from the folder alone and could not
  // pass the added entry.
  WritePackage(setup, kStub, settings, sources, options);

  RunResult info = RunCommand(Quote(kExtractTool) + " -i " + Quote(setup));
  EXPECT_EQ(info.Status, 0) << info.Output;
  // Byte 0x80 must appear as the euro sign U+20AC, which tells Windows-1252 from Latin-1, where it
  // is a control character.
  for (const char* line : {"Program name:      Caf\u00E9 M\u00FCller \u20AC", "Na\u00EFve\n", "read as Windows-1252"})
    EXPECT_NE(info.Output.find(line), std::string::npos) << line << "\n" << info.Output;
  RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " " + Quote(setup));
  EXPECT_EQ(extract.Status, 0) << extract.Output;
  // The names on disk must be the converted UTF-8 ones, not the raw bytes of the package.
  EXPECT_TRUE(fs::exists(root_ / "out" / "d\u00E9j\u00E0" / "r\u00E9sum\u00E9.txt"));
}

}  // namespace
}  // namespace kestrin::test
