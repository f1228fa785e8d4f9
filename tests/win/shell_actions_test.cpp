// Shortcut files written by CreateShortcut, read back through the shell-link object; COM use of
// the calling thread; RunFile of a missing file. Under Wine, in C:\KestrinLinks.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "helpers/shell_actions.h"
#include "tests/support/shell_link_reader.h"

namespace kestrin {
namespace {

using test::LinkFields;
using test::ReadLink;

// The fixture deletes this folder with all its contents before and after each test.
const std::string kFolder = "C:\\KestrinLinks";

// A folder of that name does not count as a file, and any failure to read the attributes counts as
// absent.
bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveFolder(const std::string& folder) {
  // With an error code remove_all does not throw. If something could not be removed, the next
  // SetUp notices, because CreateDirectoryA fails on a folder that exists.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The calling thread's COM state: true when COM was initialised on it before this call.
bool ComInitialised() {
  // The only way to ask is to initialise once more. S_OK and S_FALSE both add to the thread's
  // count and have to be undone; RPC_E_CHANGED_MODE adds nothing, so undoing it would end the
  // caller's own initialisation.
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(result)) CoUninitialize();
  return result != S_OK;  // S_FALSE: already in this apartment; RPC_E_CHANGED_MODE: in the other
}

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveFolder(kFolder);
    ASSERT_TRUE(CreateDirectoryA(kFolder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((kFolder + "\\My App").c_str(), nullptr));
    // An empty file is enough as a target, since the links are written and read but never started.
    HANDLE file = CreateFileA(kTarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  void TearDown() override { RemoveFolder(kFolder); }

  const std::string kTarget = kFolder + "\\My App\\app.exe";
};

TEST_F(ShortcutTest, FieldsReadBackAsGiven) {
  struct Case {
    std::string target, arguments, description, workingFolder, linkName;
  };
  // The link's file name and its description are separate inputs: "Backup: Pro" keeps its colon in
  // the description, while the file name, which may not contain one, goes without. The target need
  // not exist, and quotes within the arguments must come back unchanged.
  const Case cases[] = {
      {kTarget, "", "My App", kFolder + "\\My App", "My App.lnk"},
      {kTarget, "-ui \"My App.exe\" second", "Uninstall My App", "C:\\windows", "Uninstall My App.lnk"},
      {kTarget, "", "", kFolder + "\\My App", ".lnk"},  // an empty caption
      {kTarget, "", "Backup: Pro", kFolder + "\\My App", "  Backup Pro .lnk"},
      {kFolder + "\\My App\\not there.exe", "", "Missing target", kFolder, "Missing.lnk"},
      // Names outside ASCII, and outside any one code page, in UTF-8.
      {kTarget, "-ui \"\u0141\u00F3d\u017A.exe\"", "Caf\u00E9", kFolder, "Caf\u00E9.lnk"},
      {kTarget, "", "\u6771\u4EAC \u03A9mega", kFolder, "\u6771\u4EAC \u03A9mega.lnk"},
  };
  for (const Case& c : cases) {
    const std::string link = kFolder + "\\" + c.linkName;
    ASSERT_TRUE(CreateShortcut(c.target, c.arguments, c.description, c.workingFolder, link).ok()) << link;
    LinkFields fields = ReadLink(link);
    // The fields mean something only if the link was loaded, so the test stops here before
    // comparing them.
    ASSERT_TRUE(fields.loaded) << link;
    EXPECT_EQ(fields.target, c.target) << link;
    EXPECT_EQ(fields.arguments, c.arguments) << link;
    EXPECT_EQ(fields.description, c.description) << link;
    EXPECT_EQ(fields.workingFolder, c.workingFolder) << link;
  }
}

TEST_F(ShortcutTest, RewritesAnExistingLink) {
  const std::string link = kFolder + "\\App.lnk";
  EXPECT_TRUE(CreateShortcut(kTarget, "-first", "First", kFolder, link).ok());
  // The second call passes empty arguments on purpose: if the old link were updated instead of
  // replaced, "-first" could remain.
  EXPECT_TRUE(CreateShortcut(kTarget, "", "Second", kFolder + "\\My App", link).ok());
  LinkFields fields = ReadLink(link);
  EXPECT_EQ(fields.arguments, "");
  EXPECT_EQ(fields.description, "Second");
  EXPECT_EQ(fields.workingFolder, kFolder + "\\My App");
}

// A link that is not written is an error, with the system's reason: a missing folder, and a
// folder whose name is taken by a file.
TEST_F(ShortcutTest, LinkThatCannotBeWrittenFails) {
  HANDLE file = CreateFileA((kFolder + "\\A File").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  for (const std::string& link : {kFolder + "\\No Such Folder\\App.lnk", kFolder + "\\A File\\App.lnk"}) {
    const Result made = CreateShortcut(kTarget, "", "App", kFolder, link);
    EXPECT_FALSE(made.ok()) << link;
    EXPECT_FALSE(made.error.empty()) << link;
    // An error must not leave a file at the link's path either.
    EXPECT_FALSE(FileExists(link)) << link;
  }
}

TEST_F(ShortcutTest, EndsComOnAThreadThatHadNone) {
  // A thread of its own starts without COM, which the test's main thread cannot promise. ASSERT
  // inside the lambda ends only the lambda; the file checks after the join would then fail as
  // well.
  std::thread worker([&] {
    ASSERT_FALSE(ComInitialised());
    EXPECT_TRUE(CreateShortcut(kTarget, "", "App", kFolder, kFolder + "\\Worker.lnk").ok());
    EXPECT_TRUE(CreateShortcut(kTarget, "", "App", kFolder, kFolder + "\\Worker2.lnk").ok());  // calls are independent
    // The probe finds COM gone only if each of the two calls undid its own initialisation.
    EXPECT_FALSE(ComInitialised());
  });
  worker.join();
  EXPECT_TRUE(FileExists(kFolder + "\\Worker.lnk"));
  EXPECT_TRUE(FileExists(kFolder + "\\Worker2.lnk"));
}

TEST_F(ShortcutTest, LeavesComOfTheCallingThreadBalanced) {
  // Both threading models are tried because CreateShortcut may meet a thread that has already
  // chosen either one. Each model gets a new thread, as the choice holds until COM is ended there.
  for (DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    const std::string link = kFolder + (model == COINIT_MULTITHREADED ? "\\Mta.lnk" : "\\Sta.lnk");
    std::thread worker([&] {
      ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK);
      EXPECT_TRUE(CreateShortcut(kTarget, "", "App", kFolder, link).ok());
      EXPECT_TRUE(ComInitialised()) << "the caller's own initialisation was ended";
      // The caller's single initialisation is undone here, taking the count from 1 to 0. Had
      // CreateShortcut left one of its own, the count would still be 1 and the next probe would
      // say so.
      CoUninitialize();
      EXPECT_FALSE(ComInitialised()) << "an initialisation was left behind";
    });
    // The lambda refers to model and link, which belong to this pass of the loop, so the thread
    // has to end before the pass does.
    worker.join();
    EXPECT_TRUE(FileExists(link)) << link;
  }
}

TEST(RunFile, MissingFileReturnsNormally) {
  // Only the absence of an exception is checked; no fixture is used, so this test does not make
  // the folder.
  EXPECT_NO_THROW(RunFile("C:\\KestrinLinks\\No Such Folder\\missing.exe"));
}

}  // namespace
}  // namespace kestrin
