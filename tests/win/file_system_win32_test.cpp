/*
 * Tries the folder and file helpers on the real C: drive, because drive roots, the current folder
 * and device names are what they have to handle. The tests create their entries directly below the
 * root, so they need write access there, and remove them at the end.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/paths.h"

namespace kestrin {
namespace {

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so a missing path would pass the directory test
  // without the first comparison.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

TEST(ForceDirectoryOnDrives, CreatesEachLevelBelowTheDrive) {
  const std::string top = "C:\\KestrinForce";
  // Leftovers of an interrupted run would let the creation checks succeed without creating
  // anything.
  RemoveTree(top);
  ASSERT_FALSE(IsFolder(top));
  EXPECT_TRUE(ForceDirectory(top + "\\B\\C"));
  EXPECT_TRUE(IsFolder(top) && IsFolder(top + "\\B") && IsFolder(top + "\\B\\C"));
  EXPECT_TRUE(ForceDirectory(top + "\\B\\C"));
  EXPECT_TRUE(ForceDirectory(top + "\\B\\D\\"));
  EXPECT_TRUE(IsFolder(top + "\\B\\D"));
  EXPECT_TRUE(ForceDirectory("C:\\"));
  EXPECT_TRUE(ForceDirectory("\\"));
  EXPECT_FALSE(ForceDirectory(""));
  // Holds only on a machine without a Q: drive.
  EXPECT_FALSE(ForceDirectory("Q:\\NoSuchDrive\\Folder"));
  RemoveTree(top);
}

TEST(ForceDirectoryOnDrives, NameWithoutBackslashIsMadeInTheCurrentFolder) {
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  // The current folder belongs to the whole process, so it is put back at the end.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_TRUE(ForceDirectory("KestrinHere"));
  EXPECT_TRUE(IsFolder("C:\\KestrinHere"));
  RemoveDirectoryA("C:\\KestrinHere");
  SetCurrentDirectoryA(previous);
}

TEST(RealFileExistsOnDrives, FilesOnlyAndNoDevices) {
  const std::string file = "C:\\kestrin-real.txt";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(RealFileExists(file));
  EXPECT_FALSE(RealFileExists("C:\\windows"));
  EXPECT_FALSE(RealFileExists("C:\\no-such-file.txt"));
  // Device names are never files, whatever the file system reports for them.
  EXPECT_FALSE(RealFileExists("C:\\windows\\com1"));
  EXPECT_FALSE(RealFileExists("aux"));
  DeleteFileA(file.c_str());
}

}  // namespace
}  // namespace kestrin
