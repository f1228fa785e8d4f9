/*
 * Checks the helpers for the package's fixed-size records: rounding a bit count up to whole units
 * in bytes, text slots with a length byte in front, and the install marker kept in such a slot.
 * Texts are written and read back through the same pair of functions, with fields set by hand
 * where damage is wanted.
 */
#include "package/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrin {
namespace {

// With 64-bit units, 65 bits take two units, 16 bytes. The largest case would overflow 32 bits
// while being rounded up.
TEST(PaddedBlockBytes, RoundsUpToWholeUnits) {
  const struct { int64_t bits, bytes; } cases[] = {
      {0, 0}, {1, 8}, {63, 8}, {64, 8}, {65, 16}, {1000, 128}, {524288, 65536}, {0xFFFFFFFFll, 536870912},
  };
  for (auto c : cases) EXPECT_EQ(PaddedBlockBytes(c.bits, 64), c.bytes) << c.bits;
  EXPECT_EQ(PaddedBlockBytes(9, 8), 2);
}

TEST(ShortString, WritesAndReadsWithinTheSlot) {
  TFileEntry entry;
  // Filled with nonzero bytes so that the zero expected after the text must come from the write.
  std::memset(&entry, 0xAB, sizeof entry);
  ASSERT_TRUE(WriteShortString(entry.FileName, "readme.txt"));
  EXPECT_EQ(entry.FileName.Length, 10);
  EXPECT_EQ(ReadShortString(entry.FileName), "readme.txt");
  EXPECT_EQ(entry.FileName.Text[10], '\0');

  ASSERT_TRUE(WriteShortString(entry.FileName, std::string(255, 'x')));
  EXPECT_EQ(ReadShortString(entry.FileName).size(), 255u);
  EXPECT_FALSE(WriteShortString(entry.FileName, std::string(256, 'x')));
  EXPECT_EQ(entry.FileName.Length, 255) << "a refused write leaves the slot as it was";

  TInstallInfo info{};
  EXPECT_TRUE(WriteShortString(info.Version, std::string(64, 'v')));
  EXPECT_FALSE(WriteShortString(info.Version, std::string(65, 'v')));
  EXPECT_EQ(ReadShortString(info.Version), std::string(64, 'v'));
}

// The read stops at the slot's 64 characters although the length byte claims 200.
TEST(ShortString, DamagedLengthNeverReadsIntoTheNextField) {
  TInstallInfo info{};
  info.Version.Length = 200;  // the slot holds 64 characters
  std::memset(info.Version.Text, 'v', sizeof info.Version.Text);
  info.Reserved609 = 1;
  EXPECT_EQ(ReadShortString(info.Version), std::string(64, 'v'));
}

TEST(InstallMarker, ChecksLengthByteAndTextOnly) {
  TInstallInfo info{};
  ASSERT_TRUE(WriteShortString(info.Marker, "Install Files Present"));
  EXPECT_TRUE(HasInstallMarker(info));
  info.Marker.Text[21] = 'X';  // bytes after the text are not examined
  EXPECT_TRUE(HasInstallMarker(info));
  info.Marker.Length = 22;     // one character too many
  EXPECT_FALSE(HasInstallMarker(info));
  // This write also sets the length back to 21, leaving the small first letter as the one
  // difference.
  ASSERT_TRUE(WriteShortString(info.Marker, "install Files Present"));
  EXPECT_FALSE(HasInstallMarker(info));
  EXPECT_FALSE(HasInstallMarker(TInstallInfo{}));
}

}  // namespace
}  // namespace kestrin
