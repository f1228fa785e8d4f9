// The writer's output read back by hand, record by record, the way the setup program reads it:
// from the end of the file, with the plain reference decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "package/cipher.h"
#include "package/decoder.h"
#include "package/records.h"
#include "tests/support/reference_decoder.h"
#include "tests/tools/tool_test_support.h"
#include "package/crc32.h"
#include "package/package_extensions.h"

namespace kestrin::test {
namespace {

template <typename Record>
Record At(const std::vector<uint8_t>& bytes, std::size_t offset) {
  Record record;
  EXPECT_LE(offset + sizeof record, bytes.size());
  std::memcpy(&record, bytes.data() + offset, sizeof record);
  return record;
}

bool AllZero(const uint8_t* data, std::size_t size) {
  return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

TEST(Crc32, GivesTheIeeeCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(ComputeCrc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  Crc32 pieces;
  pieces.Update(reinterpret_cast<const uint8_t*>(text), 4);
  pieces.Update(reinterpret_cast<const uint8_t*>(text) + 4, 5);
  EXPECT_EQ(pieces.Value(), 0xCBF43926u);
}

class Layout : public ScratchTest {};

TEST_F(Layout, WriterLaysOutThePackageAsTheSetupProgramReadsIt) {
  const std::size_t kBlock = 65536;
  fs::path source = root_ / "source";
  WriteBytes(source / "app.exe", SampleData(16 * kBlock + 1, 1));  // 17 blocks
  WriteBytes(source / "sub" / "empty.txt", {});
  WriteBytes(source / "sub" / "noise.bin", RandomBytes(2 * kBlock, 2));  // stored blocks
  PackageSettings settings = TestSettings();
  settings.LicenseText = "Terms\r\n";
  settings.Shortcuts = {{"sub\\noise.bin", "Noise"}};
  PackageOptions options;
  options.Method = PackageMethod::Classic;
  options.Password = "secret";
  BuildPackage(root_ / "setup.exe", source, options, settings);
  const std::vector<uint8_t> file = ReadBytes(root_ / "setup.exe");
  const std::vector<PackageSource> sources = SourcesOf(source);

  CipherContext cipher;
  ASSERT_TRUE(KeyCipherContext(cipher, "secret"));

  // Settings record: the last 5,236 bytes.
  auto info = At<TInstallInfo>(file, file.size() - sizeof(TInstallInfo));
  EXPECT_TRUE(HasInstallMarker(info));
  EXPECT_EQ(info.Reserved24, 1u);
  EXPECT_EQ(info.Reserved609, 1);
  EXPECT_EQ(info.Reserved866, 1);
  // The whole-package check: "KWP2" and the CRC-32 of everything from ArchiveOffset to the end,
  // the settings record included with its four CRC bytes taken as zeros.
  EXPECT_EQ(std::string(info.Reserved4456, info.Reserved4456 + 4), "KWP2");
  std::vector<uint8_t> summed(file.begin() + std::ptrdiff_t(kStub.size()), file.end());
  std::fill_n(summed.end() - std::ptrdiff_t(sizeof(TInstallInfo)) + 4460, 4, 0);
  EXPECT_EQ(ReadPackageCrc(info), ComputeCrc32(summed.data(), summed.size()));
  // The text marker: every text is UTF-8.
  EXPECT_EQ(std::string(info.Reserved4456 + 8, info.Reserved4456 + 12), "KUT8");
  EXPECT_TRUE(AllZero(info.Reserved4456 + 12, sizeof info.Reserved4456 - 12));
  EXPECT_EQ(info.ArchiveOffset, kStub.size());
  EXPECT_EQ(ReadShortString(info.ProgramName), "Test Product");
  EXPECT_EQ(ReadShortString(info.DefaultSubdir), "\\Test Product");
  EXPECT_EQ(ReadShortString(info.ExtraFiles[0]), "sub\\noise.bin");
  EXPECT_EQ(ReadShortString(info.ExtraNames[0]), "Noise");
  EXPECT_EQ(info.ExtraFiles[1].Length, 0);
  EXPECT_EQ(info.ShowLicense, 1);
  EXPECT_TRUE(std::equal(kStub.begin(), kStub.end(), file.begin()));

  // Licence text from LicenseOffset up to the settings record; the tail ends at LicenseOffset.
  EXPECT_EQ(std::string(file.begin() + info.LicenseOffset, file.end() - std::ptrdiff_t(sizeof(TInstallInfo))), "Terms\r\n");
  auto tail = At<TDirectoryTail>(file, info.LicenseOffset - sizeof(TDirectoryTail));
  EXPECT_EQ(std::memcmp(tail.Signature, "VKF1", 4), 0);
  ASSERT_EQ(tail.FileCount, 3u);

  auto header = At<TArchiveHeader>(file, info.ArchiveOffset);
  EXPECT_EQ(std::memcmp(header.Signature, "VKF1", 4), 0);
  EXPECT_EQ(header.Reserved4, 2);
  EXPECT_EQ(header.Encrypted, 1);
  EXPECT_EQ(header.Compressed, 1u);
  // "KPV1", then "KESTRIN!" as one unit (little-endian halves) encrypted with a zero chaining value.
  EXPECT_EQ(std::memcmp(header.Reserved288, "KPV1", 4), 0);
  uint32_t left, right;
  std::memcpy(&left, "KEST", 4);
  std::memcpy(&right, "RIN!", 4);
  EncryptBlock64(cipher, left, right);
  uint8_t check[8];
  std::memcpy(check, &left, 4);
  std::memcpy(check + 4, &right, 4);
  EXPECT_EQ(std::memcmp(header.Reserved288 + 4, check, 8), 0);
  EXPECT_TRUE(AllZero(header.Reserved288 + 12, sizeof header.Reserved288 - 12));

  // Chains follow each other from right after the archive header up to the directory.
  std::size_t directory = info.LicenseOffset - sizeof(TDirectoryTail) - tail.FileCount * sizeof(TFileEntry);
  std::size_t expectedStart = info.ArchiveOffset + sizeof(TArchiveHeader);
  std::vector<uint8_t> decoded(tsmufflz::kDestinationBytes);
  for (uint32_t k = 0; k < tail.FileCount; ++k) {
    auto entry = At<TFileEntry>(file, directory + k * sizeof(TFileEntry));
    const std::vector<uint8_t> original = ReadBytes(sources[k].Path);
    SCOPED_TRACE(ReadShortString(entry.FileName));
    EXPECT_EQ(ReadShortString(entry.FileName), sources[k].Name);
    EXPECT_EQ(ReadShortString(entry.SubFolder), sources[k].SubFolder);
    EXPECT_EQ(ReadShortString(entry.AbsoluteFolder), "C:\\Program Files\\Test Product" + sources[k].SubFolder);
    EXPECT_EQ(entry.Attributes, 0x20);
    EXPECT_EQ(entry.OriginalSize, original.size());
    // "KCRC", then the CRC-32 of the content, little-endian.
    uint32_t crc = ComputeCrc32(original.data(), original.size());
    EXPECT_EQ(std::memcmp(entry.Reserved816, "KCRC", 4), 0);
    EXPECT_EQ(std::memcmp(entry.Reserved816 + 4, &crc, 4), 0);
    EXPECT_TRUE(AllZero(entry.Reserved816 + 8, sizeof entry.Reserved816 - 8));
    EXPECT_GT(entry.FileDate, 40000.0);  // a date after 2009
    EXPECT_EQ(info.ArchiveOffset + entry.DataOffset, expectedStart);

    std::size_t position = info.ArchiveOffset + entry.DataOffset;
    std::vector<uint8_t> content;
    uint64_t stored = 0;
    int blocks = 0;
    for (;;) {
      auto block = At<TBlockHeader>(file, position);
      position += sizeof block;
      ++blocks;
      if (block.BitCount == 0) {
        EXPECT_TRUE(original.empty());
        EXPECT_EQ(block.LastBlock, 1);
        break;
      }
      EXPECT_EQ(block.Tag, 0x43);
      EXPECT_LE(block.BitCount, 524288u);
      std::size_t n = std::size_t(PaddedBlockBytes(block.BitCount, 64));
      std::vector<uint8_t> data(file.begin() + std::ptrdiff_t(position), file.begin() + std::ptrdiff_t(position + n));
      position += n;
      stored += n;
      DecryptBlockData(cipher, data.data(), int64_t(n), entry.IVLeft, entry.IVRight);
      if (block.Compressed == 1) {
        uint32_t length = block.BitCount;
        ReferenceDecodeBlock(data.data(), data.size(), decoded.data(), length);
        content.insert(content.end(), decoded.begin(), decoded.begin() + length);
      } else {
        EXPECT_EQ(block.BitCount % 64, 0u) << "a stored block must not add fill bytes";
        content.insert(content.end(), data.begin(), data.end());
      }
      if (block.LastBlock == 1) break;
    }
    EXPECT_EQ(content, original);
    EXPECT_EQ(entry.StoredSize, stored);
    EXPECT_EQ(blocks, original.empty() ? 1 : int((original.size() + kBlock - 1) / kBlock));
    expectedStart = position;
  }
  EXPECT_EQ(expectedStart, directory);
}

}  // namespace
}  // namespace kestrin::test
