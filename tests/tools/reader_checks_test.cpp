// What the reader guarantees beyond the round trip: the keyed cipher lives as long as the threads
// that decode groups ahead, the whole-package CRC covers the settings record, and translations
// the setup program would not use are reported, not followed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "package/crc32.h"
#include "package/extension_record.h"
#include "package/package_extensions.h"
#include "package/translations.h"
#include "tests/tools/tool_test_support.h"
#include "tools/package_examiner.h"
#include "tools/translation_file.h"

namespace kestrin::test {
namespace {

constexpr std::size_t kGroup = 65536;

TInstallInfo RecordOf(const std::vector<uint8_t>& bytes) {
  TInstallInfo info;
  std::memcpy(&info, bytes.data() + bytes.size() - sizeof info, sizeof info);
  return info;
}

// Puts info back as the settings record and seals the whole-package CRC over the package as it
// now is, as kestrin-pack would have written it.
void Reseal(std::vector<uint8_t>& bytes, TInstallInfo info) {
  const std::size_t record = bytes.size() - sizeof info;
  Crc32 payload;
  payload.Update(bytes.data() + info.ArchiveOffset, record - info.ArchiveOffset);
  SealPackageCrc(info, payload);
  std::memcpy(bytes.data() + record, &info, sizeof info);
}

class ReaderChecks : public ScratchTest {
 protected:
  // An encrypted solid package of many small groups: noise, so that each group takes its time
  // to decode, and a small first file that lies in the first group alone.
  fs::path EncryptedSolidPackage() {
    const fs::path source = root_ / "source";
    WriteBytes(source / "a-first.txt", SampleData(1000, 1));
    WriteBytes(source / "b-noise.bin", RandomBytes(6 * kGroup, 2));
    WriteBytes(source / "c-last.txt", SampleData(5000, 3));
    PackageOptions options;
    options.GroupBytes = kGroup;
    options.Password = "pass";
    return BuildPackage(root_ / "setup.exe", source, options);
  }
};

// Reading the first entry starts the next groups decoding on their threads; the reader is then
// destroyed at once, while they still decrypt with the cipher (the address sanitizer saw the
// cipher freed under them).
TEST_F(ReaderChecks, KeyedCipherOutlivesTheGroupsDecodedAhead) {
  const fs::path setup = EncryptedSolidPackage();
  CipherContext keyed;
  ASSERT_TRUE(KeyCipherContext(keyed, "pass"));
  for (int run = 0; run < 20; ++run) {
    PackageExaminer reader(setup);
    ASSERT_TRUE(reader.Solid());
    reader.UseKeyedCipher(keyed);
    std::vector<uint8_t> first;
    reader.ReadEntry(0, [&](const uint8_t* data, std::size_t size) { first.insert(first.end(), data, data + size); });
    ASSERT_EQ(first, SampleData(1000, 1));
  }
}

// The case as it was met: kestrin-extract -e where one entry cannot be written (a folder of its
// name is in the way) goes on with the others and ends with status 2.
TEST_F(ReaderChecks, ExtractGoesOnPastAnEntryThatCannotBeWritten) {
  const fs::path setup = EncryptedSolidPackage();
  WriteText(root_ / "password.txt", "pass");
  fs::create_directories(root_ / "out" / "b-noise.bin" / "in the way");
  const RunResult run = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " --password-file " +
                                   Quote(root_ / "password.txt") + " " + Quote(setup));
  EXPECT_EQ(run.Status, 2) << run.Output;
  EXPECT_NE(run.Output.find("b-noise.bin"), std::string::npos) << run.Output;
  EXPECT_EQ(ReadBytes(root_ / "out" / "a-first.txt"), SampleData(1000, 1));
  EXPECT_EQ(ReadBytes(root_ / "out" / "c-last.txt"), SampleData(5000, 3));
}

// One changed byte of the settings record is damage that kestrin-extract -t finds, as setup.exe
// does before it uses any value of the record; a package made before the CRC covered the record
// ("KWPC") is still read and checked as far as its CRC goes.
TEST_F(ReaderChecks, WholePackageCrcCoversTheSettingsRecord) {
  const fs::path source = root_ / "source";
  WriteBytes(source / "app.exe", SampleData(3000, 4));
  PackageSettings settings = TestSettings();
  settings.Extension = {{kPublisherKey, "Example Ltd"}};
  const fs::path setup = BuildPackage(root_ / "setup.exe", source, PackageOptions{}, settings);
  const std::vector<uint8_t> good = ReadBytes(setup);
  const std::size_t record = good.size() - sizeof(TInstallInfo);
  ASSERT_EQ(std::memcmp(good.data() + record + 4456, "KWP2", 4), 0);
  const auto check = [&](const std::vector<uint8_t>& bytes) {
    WriteBytes(setup, bytes);
    PackageExaminer reader(setup);
    return reader.CheckWhole();
  };
  EXPECT_EQ(check(good), PackageCheck::Passed);

  const struct {
    const char* what;
    std::size_t at;  // in the settings record
    uint8_t flip;
  } damages[] = {
      {"a byte of DefaultSubdir", offsetof(TInstallInfo, DefaultSubdir) + 3, 0x20},
      {"Version 1.0 made 9.0", offsetof(TInstallInfo, Version) + 1, '1' ^ '9'},
      {"the licence flag", offsetof(TInstallInfo, ShowLicense), 1},
      {"a byte of the extension record", 4480 + 2, 0x20},
      {"a byte the record does not use", offsetof(TInstallInfo, ProgramName) + 200, 0x55},
      {"the stored CRC", 4460, 0x80},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = good;
    bytes[record + d.at] ^= d.flip;
    EXPECT_EQ(check(bytes), PackageCheck::Failed);
    const RunResult test = RunCommand(Quote(kExtractTool) + " -t " + Quote(setup));
    EXPECT_EQ(test.Status, 2) << test.Output;
    EXPECT_NE(test.Output.find("whole-package CRC-32"), std::string::npos) << test.Output;
  }

  // The older form: its CRC stops before the record.
  std::vector<uint8_t> old = good;
  TInstallInfo info = RecordOf(old);
  WritePackageCrc(info, ComputeCrc32(old.data() + info.ArchiveOffset, record - info.ArchiveOffset));
  std::memcpy(old.data() + record, &info, sizeof info);
  EXPECT_EQ(check(old), PackageCheck::Passed);
  // A byte of the first file's data: the directory around it is read before any check, and its
  // compressed length differs from run to run, so the damage goes where only the CRC can see it.
  old[info.ArchiveOffset + sizeof(TArchiveHeader) + 8] ^= 1;
  EXPECT_EQ(check(old), PackageCheck::Failed);
  // Without either tag there is nothing to check.
  std::memset(old.data() + record + 4456, 0, 8);
  EXPECT_EQ(check(old), PackageCheck::Absent);
}

// kestrin-pack stores the translations compressed, or as they stand when it compresses nothing
// (the only form earlier packages had): the reader and kestrin-extract -i take both.
TEST_F(ReaderChecks, TranslationsReadInBothForms) {
  const fs::path source = root_ / "source";
  WriteBytes(source / "app.exe", SampleData(3000, 5));
  PackageSettings settings = TestSettings();
  settings.Translations = MakeTranslationBlock({{BuiltInTranslation("en"), ""}, {BuiltInTranslation("de"), "Lizenz\r\n"}});
  settings.LicenseText = "Licence\r\n";
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed" : "as it stands");
    PackageOptions options;
    options.Compress = compress;
    const fs::path setup = BuildPackage(root_ / "setup.exe", source, options, settings);
    const std::vector<uint8_t> bytes = ReadBytes(setup);
    std::string_view text;
    const TInstallInfo info = RecordOf(bytes);
    ASSERT_TRUE(ReadExtensionRecord(info, text));
    uint32_t offset = 0, length = 0;
    ASSERT_TRUE(ParseTranslationsValue(ExtensionValue(text, kTranslationsKey), offset, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + offset, 4), compress ? "KLNZ" : "KLNG");
    if (compress) EXPECT_LT(length * 2, settings.Translations.size());
    PackageExaminer reader(setup);
    EXPECT_EQ(reader.ReadTranslations(), settings.Translations);
    const RunResult shown = RunCommand(Quote(kExtractTool) + " -i " + Quote(setup));
    EXPECT_EQ(shown.Status, 0) << shown.Output;
    EXPECT_NE(shown.Output.find("Language:          de Deutsch (ltr), with its own licence"), std::string::npos)
        << shown.Output;
    // A byte of the stream changed, the whole-package CRC sealed again over it: the compressed
    // block's own checks refuse it (a changed letter of a stored block is still a well-made block).
    if (!compress) continue;
    std::vector<uint8_t> damaged = bytes;
    damaged[offset + length / 2] ^= 0x10;
    Reseal(damaged, info);
    WriteBytes(setup, damaged);
    PackageExaminer damagedReader(setup);
    EXPECT_THROW(damagedReader.ReadTranslations(), PackageError);
  }
}

// Translations that the setup program would not use (here a place it refuses to read) are named
// by -i, which still shows the rest and ends with status 2; the setup program speaks English.
TEST_F(ReaderChecks, InfoReportsTranslationsTheSetupWouldNotUse) {
  const fs::path source = root_ / "source";
  WriteBytes(source / "app.exe", SampleData(3000, 5));
  PackageSettings settings = TestSettings();
  settings.Translations = MakeTranslationBlock({{BuiltInTranslation("en"), ""}, {BuiltInTranslation("de"), ""}});
  settings.LicenseText = "Licence\r\n";
  const fs::path setup = BuildPackage(root_ / "setup.exe", source, PackageOptions{}, settings);
  const std::vector<uint8_t> good = ReadBytes(setup);
  {
    PackageExaminer reader(setup);
    EXPECT_EQ(reader.ReadTranslations(), settings.Translations);
    const RunResult info = RunCommand(Quote(kExtractTool) + " -i " + Quote(setup));
    EXPECT_EQ(info.Status, 0) << info.Output;
    EXPECT_NE(info.Output.find("Language:          de Deutsch (ltr)"), std::string::npos) << info.Output;
  }
  std::string_view text;
  TInstallInfo original = RecordOf(good);
  ASSERT_TRUE(ReadExtensionRecord(original, text));
  const std::string value(ExtensionValue(text, kTranslationsKey));
  const std::size_t space = value.find(' ');
  const std::string offset = value.substr(0, space), length = value.substr(space + 1);
  for (const std::string& bad : {offset + "  " + length, offset + " +" + length, "0" + offset + " " + length,
                                 offset + " " + std::to_string(std::stoul(length) + 5000000),
                                 std::to_string(std::stoul(offset) + (uint64_t(1) << 32)) + " " + length}) {
    SCOPED_TRACE(bad);
    std::string changed(text);
    changed.replace(changed.find(value), value.size(), bad);
    TInstallInfo info = original;
    std::memset(reinterpret_cast<uint8_t*>(&info) + kExtensionRecordOffset, 0, sizeof info - kExtensionRecordOffset);
    ASSERT_TRUE(WriteExtensionRecord(info, changed));
    std::vector<uint8_t> bytes = good;
    Reseal(bytes, info);
    WriteBytes(setup, bytes);
    PackageExaminer reader(setup);
    EXPECT_THROW(reader.ReadTranslations(), PackageError);
    const RunResult shown = RunCommand(Quote(kExtractTool) + " -i " + Quote(setup));
    EXPECT_EQ(shown.Status, 2) << shown.Output;
    EXPECT_NE(shown.Output.find("none usable"), std::string::npos) << shown.Output;
    EXPECT_NE(shown.Output.find("Licence text:"), std::string::npos) << shown.Output;
  }
}

}  // namespace
}  // namespace kestrin::test
