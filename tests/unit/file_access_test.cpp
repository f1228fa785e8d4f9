/*
 * Drives the package file functions through one handle type, on real files in a temporary folder
 * that each test gets fresh. Reads take the wanted byte count by reference and put the count
 * obtained back into it, so the tests set it again before each request. Failures are expected as
 * return values, and a handle whose open failed must stay usable for a later open. The last test
 * guards the 259-character limit on names, where cutting a name short would reach a different
 * file.
 */
#include "package/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrin {
namespace {

// Runs against the body of the running system: POSIX natively, Win32 under Wine.
class FileAccess : public ::testing::Test {
 protected:
  // The folder carries the running test's name, so different tests do not share one, and anything
  // left by an interrupted run is removed before the sample is written.
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            (std::string("kestrin-io-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    sample_ = Write("sample.bin", "0123456789");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the path is returned.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (root_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path root_;
  // Each digit in the sample equals its own offset, so the bytes read show where the read took
  // place.
  std::string sample_;
};

TEST_F(FileAccess, ReadsAtPositionsAndTellsSizeAndPosition) {
  PackageFileHandle file;
  ASSERT_TRUE(OpenForRead(file, sample_));
  EXPECT_EQ(FileSize64(file), 10);
  EXPECT_EQ(FilePos64(file), 0);
  char buffer[16] = {};
  int32_t count = 4;
  // Reading 4 bytes at 3 gives "3456" and leaves the position at 7, so the next read finds only 3
  // bytes.
  EXPECT_EQ(ReadBlockAt(file, buffer, count, 3), 4);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(FilePos64(file), 7);

  count = 16;  // fewer bytes at the end are no error
  EXPECT_EQ(ReadBlock(file, buffer, count), 3);
  EXPECT_EQ(count, 3);
  count = 5;
  EXPECT_EQ(ReadBlock(file, buffer, count), 0) << "at the end of the file";
  EXPECT_EQ(count, 0);
  count = 0;
  EXPECT_EQ(ReadBlockAt(file, buffer, count, 0), 0) << "a request for nothing";
  CloseQuiet(file);
}

TEST_F(FileAccess, NegativePositionReadsAtTheCurrentPosition) {
  PackageFileHandle file;
  ASSERT_TRUE(OpenForRead(file, sample_));
  ASSERT_TRUE(Seek64(file, 8));
  // A refused seek must leave the position at 8; the read below depends on it to get "89".
  EXPECT_FALSE(Seek64(file, -1));
  char buffer[8];
  int32_t count = 4;
  EXPECT_EQ(ReadBlockAt(file, buffer, count, -5), 2) << "a short read the caller can see";
  EXPECT_EQ(std::string(buffer, 2), "89");
  CloseQuiet(file);
}

TEST_F(FileAccess, CreateTruncatesAndWrites) {
  std::string path = Write("out.bin", "old contents that are long");
  PackageFileHandle file;
  ASSERT_TRUE(CreateForWrite(file, path));
  // Checked before any write, since the longer old contents would otherwise survive behind the
  // three new bytes.
  EXPECT_EQ(FileSize64(file), 0) << "emptied before the first write";
  EXPECT_TRUE(WriteBlock(file, "", 0));
  EXPECT_TRUE(WriteBlock(file, "abc", 3));
  EXPECT_EQ(FilePos64(file), 3);
  // Opened for reading and writing: the written bytes read back.
  char buffer[3];
  int32_t count = 3;
  // The position stands at 3 after the write, so reading back has to name position 0.
  EXPECT_EQ(ReadBlockAt(file, buffer, count, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  CloseQuiet(file);
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
}

TEST_F(FileAccess, TwoReadersShareAFile) {
  PackageFileHandle first, second;
  ASSERT_TRUE(OpenForRead(first, sample_));
  // The first handle is still open here; on Win32 this second open succeeds only if the sharing
  // modes of both allow it.
  EXPECT_TRUE(OpenForRead(second, sample_));
  char buffer[2];
  int32_t count = 2;
  EXPECT_EQ(ReadBlockAt(second, buffer, count, 5), 2);
  CloseQuiet(second);
  CloseQuiet(first);
}

TEST_F(FileAccess, FailuresComeBackAsResults) {
  PackageFileHandle file;
  EXPECT_FALSE(OpenForRead(file, (root_ / "missing.bin").string()));
  EXPECT_FALSE(OpenForRead(file, root_.string())) << "a folder";
  EXPECT_FALSE(CreateForWrite(file, (root_ / "no" / "such" / "folder.bin").string()));
  char buffer[4];
  int32_t count = 4;
  EXPECT_EQ(ReadBlock(file, buffer, count), 0) << "never opened";
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(WriteBlock(file, "x", 1));
  // A closed handle reports size 0, the same as an empty file, while its position is -1, which no
  // open file has.
  EXPECT_EQ(FileSize64(file), 0);
  EXPECT_EQ(FilePos64(file), -1);
  EXPECT_FALSE(Seek64(file, 0));
  CloseQuiet(file);  // never opened: no effect
  CloseQuiet(file);

  ASSERT_TRUE(OpenForRead(file, sample_));
  EXPECT_FALSE(WriteBlock(file, "x", 1)) << "opened for reading only";
  CloseQuiet(file);
  CloseQuiet(file);  // twice: no effect
  count = 4;
  EXPECT_EQ(ReadBlock(file, buffer, count), 0);
}

TEST_F(FileAccess, NamesLongerThan259CharactersAreRefused) {
  // A folder path long enough that a file's full name is exactly 259 characters.
  std::filesystem::path folder = root_;
  while (folder.string().size() < 200) folder /= std::string(40, 'd');
  std::filesystem::create_directories(folder);
  // Each loop step adds 41 characters, separator included, so a root of 50 ends at 214; "/f" makes
  // 216 and 43 more fill the name to 259. The subtraction is unsigned and relies on the folder
  // staying well below that length.
  std::string fits = (folder / "f").string();
  fits += std::string(259 - fits.size(), 'x');
  ASSERT_EQ(fits.size(), 259u);
  // Both share their first 259 characters with each other and with the name that fits.
  const std::string longer[] = {fits + "a", fits + "-second"};

  PackageFileHandle file;
  for (const std::string& name : longer) {
    SCOPED_TRACE(name.size());
    EXPECT_FALSE(CreateForWrite(file, name));
    EXPECT_FALSE(OpenForRead(file, name));
    EXPECT_EQ(file.State, FileOpenState::Closed);
  }
  // A name cut to 259 characters would have left a file here.
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing is created under any name";

  ASSERT_TRUE(CreateForWrite(file, fits));
  EXPECT_EQ(std::string(file.Name), fits);
  EXPECT_TRUE(WriteBlock(file, "kept", 4));
  CloseQuiet(file);
  // The same names again, now that the file with their first 259 characters exists: only now could
  // a shortened name open it or empty it. The four bytes written above make such a loss visible in
  // the size.
  for (const std::string& name : longer) {
    SCOPED_TRACE(name.size());
    EXPECT_FALSE(OpenForRead(file, name)) << "must not open the file of the first 259 characters";
    EXPECT_FALSE(CreateForWrite(file, name)) << "must not empty the file of the first 259 characters";
  }
  EXPECT_EQ(std::filesystem::file_size(fits), 4u);
  ASSERT_TRUE(OpenForRead(file, fits));
  EXPECT_EQ(FileSize64(file), 4);
  CloseQuiet(file);
}

}  // namespace
}  // namespace kestrin
