/*
 * Runs the package file calls on a real ten-byte file, once with the 64-bit entry points loaded
 * and once on the 32-bit calls. The fixture writes that file before each test and deletes it
 * afterwards. Whether the entry points are loaded is state outside the fixture, so the teardown
 * loads them again for the tests that follow.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "package/file_access.h"

namespace kestrin {
namespace {

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    path_ = std::string(folder) + "kestrin-entry-points.bin";
    PackageFileHandle file;
    ASSERT_TRUE(CreateForWrite(file, path_));
    ASSERT_TRUE(WriteBlock(file, "0123456789", 10));
    CloseQuiet(file);
  }
  void TearDown() override {
    LoadFileEntryPoints();
    DeleteFileA(path_.c_str());
  }
  std::string path_;
};

TEST_F(EntryPoints, AreLoadedBeforeTheProgramRuns) { EXPECT_TRUE(FileEntryPointsLoaded()); }

// Both ways give the same answers for positions below 2 GiB; only the 64-bit way reaches beyond.
TEST_F(EntryPoints, SixtyFourBitAndFallbackWays) {
  for (bool wide : {true, false}) {
    if (wide) LoadFileEntryPoints(); else ClearFileEntryPoints();
    SCOPED_TRACE(wide ? "GetFileSizeEx/SetFilePointerEx" : "32-bit calls");
    PackageFileHandle file;
    ASSERT_TRUE(OpenForRead(file, path_));
    EXPECT_EQ(FileSize64(file), 10);
    EXPECT_TRUE(Seek64(file, 6));
    EXPECT_EQ(FilePos64(file), 6);
    EXPECT_FALSE(Seek64(file, -2));
    EXPECT_EQ(FilePos64(file), 6) << "a failed seek leaves the position";

    // 3 GiB is 0xC0000000, which read as a signed 32-bit distance is minus 1 GiB, so the fallback
    // refuses it. The 64-bit seek may go past the end of the ten bytes.
    const int64_t threeGiB = int64_t(3) << 30;
    if (wide) {
      EXPECT_TRUE(Seek64(file, threeGiB));
      EXPECT_EQ(FilePos64(file), threeGiB);
    } else {
      // The 32-bit call takes the low 32 bits as a signed distance.
      EXPECT_FALSE(Seek64(file, threeGiB));
      EXPECT_TRUE(Seek64(file, (int64_t(1) << 32) + 5));
      EXPECT_EQ(FilePos64(file), 5);
    }
    CloseQuiet(file);
    EXPECT_EQ(FileSize64(file), 0) << "closed";
    EXPECT_EQ(FilePos64(file), -1) << "closed";
  }
}

TEST_F(EntryPoints, FileInUseWithoutSharingCannotBeCreated) {
  // Share mode 0 bars other opens, even for reading, until this handle is closed.
  HANDLE exclusive = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  PackageFileHandle file;
  EXPECT_FALSE(CreateForWrite(file, path_));
  EXPECT_FALSE(OpenForRead(file, path_));
  CloseHandle(exclusive);
}

}  // namespace
}  // namespace kestrin
