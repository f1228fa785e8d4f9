// The registry class, the registry helpers and the folder lookups against Wine's real registry.
// Every key lives below HKEY_CURRENT_USER\Software\KestrinTests; where a test needs a root of its
// own (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, or HKEY_CURRENT_USER itself) the process's view of
// that root is redirected to a sandbox key there, so nothing outside it is read or changed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "platform/registry_ini.h"

namespace kestrin {
namespace {

// The fixture deletes this key with all that is below it before and after each test, and the
// sandbox roots lie below it too, so nothing worth keeping may be stored here.
const std::string kTestRoot = "Software\\KestrinTests\\Registry";
const std::string kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Writes exactly data.size() bytes of the given type and adds no NUL, so a test can store
// unterminated or empty data. Missing parent keys are made on the way. A failed ASSERT leaves only
// this helper: the test is marked as failed but goes on.
void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
              const std::string& data) {
  HKEY opened;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS) << key;
  ASSERT_EQ(RegSetValueExA(opened, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())), ERROR_SUCCESS) << key << " " << name;
  RegCloseKey(opened);
}

// A text value as the installer stores one: with its terminating NUL.
void SetText(HKEY root, const std::string& key, const std::string& name, const std::string& text,
             DWORD type = REG_SZ) {
  // The extra byte is the NUL that c_str() guarantees behind the text, so "stays" is stored as 6
  // bytes.
  SetValue(root, key, name, type, std::string(text.c_str(), text.size() + 1));
}

void SetNumber(HKEY root, const std::string& key, const std::string& name, DWORD number) {
  // The number goes in as its 4 bytes in memory. The length is passed along because 42 is 2A 00 00
  // 00 and would end at the first zero byte as a C string.
  SetValue(root, key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number));
}

// Makes the key and its missing parents without any value. A key that is already there is opened
// and keeps its content.
void CreateKey(HKEY root, const std::string& key) {
  HKEY opened;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS) << key;
  RegCloseKey(opened);
}

// Any failure to open counts as absent, a refused access as well as a missing key.
bool KeyExists(HKEY root, const std::string& key) {
  HKEY opened;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// found stays false when either the key or the value is missing. data holds the bytes with their
// NULs, so text is compared with a string that counts its terminator.
struct RawValue {
  bool found = false;
  DWORD type = 0;
  std::string data;
};

RawValue ReadRaw(HKEY root, const std::string& key, const std::string& name) {
  RawValue value;
  char data[1024];
  // On the way in this is the room in data, on the way out the number of bytes read. A value that
  // needs more than 1024 bytes makes the read fail and is reported as not found.
  DWORD size = sizeof data;
  // In the view setup.exe uses, as the code under test reads it.
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | RegistryViewOf(root, KEY_WOW64_32KEY), &opened) !=
      ERROR_SUCCESS)
    return value;
  // RRF_RT_ANY lets every type through, so that tests can check the type themselves, and
  // RRF_NOEXPAND keeps names such as %SystemRoot% as they were stored.
  if (RegGetValueA(opened, nullptr, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type, data, &size) ==
      ERROR_SUCCESS) {
    value.found = true;
    // Assigning by size keeps NUL bytes inside the data, which assigning a C string would cut off.
    value.data.assign(data, size);
  }
  RegCloseKey(opened);
  return value;
}

// Lists through the registry class under test and sorts the names, so that expectations do not
// depend on the order of enumeration. A key that cannot be opened gives the same empty list as a
// key without subkeys; where the difference matters, a test has to check for the key as well.
std::vector<std::string> SortedSubkeys(HKEY root, const std::string& key) {
  TRegIniFile registry("");
  registry.SetRootKey(root);
  if (!registry.OpenKey(key, false)) return {};
  std::vector<std::string> names = registry.ReadSections();
  std::sort(names.begin(), names.end());
  return names;
}

// Both results are ignored on purpose: the key may not exist, as on the first run in a new prefix.
// The second call takes the key itself should it still be there after its tree was deleted.
void RemoveKey(HKEY root, const std::string& key) {
  RegDeleteTreeA(root, key.c_str());
  RegDeleteKeyA(root, key.c_str());
}

class RegistryTest : public ::testing::Test {
 protected:
  // Removing first clears what a run that was broken off left behind, so each test starts with an
  // empty key.
  void SetUp() override {
    RemoveKey(HKEY_CURRENT_USER, kTestRoot);
    CreateKey(HKEY_CURRENT_USER, kTestRoot);
  }
  // Runs after the test's local objects are gone. A SandboxRoot has by then given
  // HKEY_CURRENT_USER back, so this path again means the real key and the sandboxes below it go
  // too.
  void TearDown() override { RemoveKey(HKEY_CURRENT_USER, kTestRoot); }

  static std::string Path(const std::string& below) { return kTestRoot + "\\" + below; }
};

// Redirects the process's view of a predefined root to a fresh sandbox key for its lifetime.
class SandboxRoot {
 public:
  // The sandbox key is made through HKEY_CURRENT_USER as it is at that moment. Once that root is
  // itself redirected, a further sandbox would be made inside the first one, so the one for
  // HKEY_CURRENT_USER has to come last.
  SandboxRoot(HKEY root, const std::string& name) : root_(root), path_(kTestRoot + "\\Sandbox\\" + name) {
    RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sandbox_,
                    nullptr);
    // The override holds for the whole process, so the code under test, the helpers above and the
    // test body all see the sandbox under the root's usual name.
    overridden_ = RegOverridePredefKey(root_, sandbox_) == ERROR_SUCCESS;
  }
  // A copy would give the root back early and close the same handle a second time.
  SandboxRoot(const SandboxRoot&) = delete;
  SandboxRoot& operator=(const SandboxRoot&) = delete;
  ~SandboxRoot() {
    // A null key restores the normal meaning of the root. This comes before the close, so the root
    // does not stand for a closed handle in between.
    RegOverridePredefKey(root_, nullptr);
    RegCloseKey(sandbox_);
  }
  // False means that the override call failed and the root is still the real one, so each test
  // asserts on this before it writes below the root.
  bool Active() const { return overridden_; }

 private:
  HKEY root_;
  std::string path_;
  HKEY sandbox_ = nullptr;
  bool overridden_ = false;
};

// A key holding a text, a number and a binary value.
void FillKey(const std::string& key) {
  SetText(HKEY_CURRENT_USER, key, "Text", "some text");
  SetNumber(HKEY_CURRENT_USER, key, "Number", 42);
  // The length is given because the second byte is zero; without it the string would end after one
  // byte.
  SetValue(HKEY_CURRENT_USER, key, "Bytes", REG_BINARY, std::string("\x01\x00\xFF", 3));
}

TEST_F(RegistryTest, DeleteRegistryTreeRemovesEveryLevelAndItsValues) {
  // The tree is four levels deep, has two branches, and uses the name Two in both, so a deletion
  // that stops at a level or confuses equal names leaves a key that the loop below finds.
  const std::vector<std::string> keys = {
      "App", "App\\One", "App\\One\\Two", "App\\One\\Two\\Three", "App\\Other", "App\\Other\\Two",
  };
  for (const std::string& key : keys) FillKey(Path(key));
  // A value in the parent key shows that the deletion stops at the key it was given.
  SetText(HKEY_CURRENT_USER, kTestRoot, "ParentValue", "stays");

  DeleteRegistryTree(HKEY_CURRENT_USER, Path("App"));

  for (const std::string& key : keys) EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(key))) << key;
  EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kTestRoot, "ParentValue").data, std::string("stays", 6));
}

TEST_F(RegistryTest, DeleteRegistryTreeLeavesSiblingWithTheSameBeginning) {
  // AppX begins with the letters of App, so a deletion that compared only the beginning of the
  // path would take it too.
  FillKey(Path("App\\Sub"));
  FillKey(Path("AppX"));
  FillKey(Path("AppX\\Sub"));

  // Callers spell keys in other cases than the registry holds them.
  DeleteRegistryTree(HKEY_CURRENT_USER, Path("app"));

  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("App")));
  EXPECT_EQ(SortedSubkeys(HKEY_CURRENT_USER, kTestRoot), std::vector<std::string>{"AppX"});
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path("AppX\\Sub")));
  // The sibling must keep its values as well as its subkeys; a key that had been emptied would
  // report type 0 here.
  EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, Path("AppX"), "Number").type, static_cast<DWORD>(REG_DWORD));
}

TEST_F(RegistryTest, DeleteRegistryTreeOfMissingKeyChangesNothing) {
  FillKey(Path("Present"));
  // The second path has a missing parent as well, so neither the last part nor one in the middle
  // may lead to an exception or to another key being deleted.
  EXPECT_NO_THROW(DeleteRegistryTree(HKEY_CURRENT_USER, Path("Missing")));
  EXPECT_NO_THROW(DeleteRegistryTree(HKEY_CURRENT_USER, Path("Missing\\Deeper")));
  EXPECT_EQ(SortedSubkeys(HKEY_CURRENT_USER, kTestRoot), std::vector<std::string>{"Present"});
  EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, Path("Present"), "Text").found);
}

TEST_F(RegistryTest, EmptyKeyPathDeletesNothing) {
  // To the registry functions an empty subkey name means the root itself, so a deletion that let
  // it through would empty all of HKEY_CURRENT_USER. The redirection keeps such a failure inside
  // the sandbox.
  SandboxRoot user(HKEY_CURRENT_USER, "User");
  ASSERT_TRUE(user.Active());
  CreateKey(HKEY_CURRENT_USER, "Keep\\Child");
  SetText(HKEY_CURRENT_USER, "Keep", "Value", "kept");

  // A lone backslash names no key either and has to be refused like the empty path. Both ways of
  // deleting are tried with each path, and the key, its child and its value must outlast them.
  for (const std::string& path : {std::string(""), std::string("\\")}) {
    DeleteRegistryTree(HKEY_CURRENT_USER, path);
    TRegIniFile registry("");
    EXPECT_FALSE(registry.DeleteKey(path));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Keep\\Child")) << "'" << path << "'";
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, "Keep", "Value").found);
  }
}

TEST_F(RegistryTest, DeleteKeyTakesRemainingSubkeysWithIt) {
  // FillKey gives values only to the last key of each path. Tree, A, A1 and C come into being as
  // parents without values, so the deletion meets empty and filled keys at several depths.
  for (const char* key : {"Tree\\A\\A1\\A2", "Tree\\A\\B1", "Tree\\B", "Tree\\C\\C1"}) FillKey(Path(key));
  FillKey(Path("TreeX"));
  // No root is set on this object, yet the keys filled below HKEY_CURRENT_USER are expected to go,
  // so the test also relies on that being the root it starts with.
  TRegIniFile registry("");
  EXPECT_TRUE(registry.DeleteKey(Path("Tree")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("Tree")));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path("TreeX")));
  // The key went with the first call, and deleting a missing key has to answer false.
  EXPECT_FALSE(registry.DeleteKey(Path("Tree")));
}

TEST_F(RegistryTest, ReadSectionsListsDirectSubkeysOnly) {
  // Creating Deep makes Beta as its parent. The list must name Beta but not Deep, which is one
  // level further down, nor NotAKey, which is a value.
  CreateKey(HKEY_CURRENT_USER, Path("List\\Beta\\Deep"));
  CreateKey(HKEY_CURRENT_USER, Path("List\\Alpha"));
  SetText(HKEY_CURRENT_USER, Path("List"), "NotAKey", "value");
  EXPECT_EQ(SortedSubkeys(HKEY_CURRENT_USER, Path("List")), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(SortedSubkeys(HKEY_CURRENT_USER, Path("List\\Alpha")).empty());

  TRegIniFile registry("");
  // Asked of OpenKey directly, because SortedSubkeys would answer with an empty list for a missing
  // key and for an empty one alike.
  EXPECT_FALSE(registry.OpenKey(Path("Missing"), false));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path("Missing")));  // opening never creates
}

TEST_F(RegistryTest, TextValuesComeBackAsStored) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;  // raw bytes as stored
    std::string expected;
  };
  // The lengths count the stored NUL: "C:\Apps\" is 8 characters and 9 bytes. Text ends at the
  // first NUL, so "abc", NUL, "def" reads as "abc", while data without a NUL is read to its end.
  // Blanks and %SystemRoot% stay untouched. A value of zero bytes is still a value and gives empty
  // text, not the default.
  const Case cases[] = {
      {"Folder", REG_SZ, std::string("C:\\Apps\\\0", 9), "C:\\Apps\\"},
      {"Blanks", REG_SZ, std::string("  padded \0", 10), "  padded "},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 15), "%SystemRoot%\\x"},
      {"InnerNul", REG_SZ, std::string("abc\0def\0", 8), "abc"},
      {"NoNul", REG_SZ, std::string("unterminated", 12), "unterminated"},
      {"Empty", REG_SZ, std::string("\0", 1), ""},
      {"Nothing", REG_SZ, std::string(), ""},
      {"", REG_SZ, std::string("unnamed\0", 8), "unnamed"},
  };
  // All values are written before the first is read, so they lie side by side in one key and each
  // read has to pick its own by name, the unnamed one included.
  for (const Case& c : cases) SetValue(HKEY_CURRENT_USER, Path("Values"), c.name, c.type, c.data);
  for (const Case& c : cases) {
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path("Values"), c.name, "default").value, c.expected)
        << "'" << c.name << "'";
  }
}

TEST_F(RegistryTest, MissingKeyOrValueGivesTheDefaultExactly) {
  CreateKey(HKEY_CURRENT_USER, Path("NoUnnamed"));
  SetText(HKEY_CURRENT_USER, Path("NoUnnamed"), "Other", "x");
  struct Case {
    std::string key, name, fallback;
  };
  // The cases cover a missing key, a missing value in a key that exists, and a missing unnamed
  // value, for which the value Other must not step in. The fallback comes back byte for byte, so
  // its blanks and its backslash are neither trimmed nor completed.
  const Case cases[] = {
      {Path("Missing"), "Value", "fallback"},
      {Path("NoUnnamed"), "Value", "fallback"},
      {Path("NoUnnamed"), "Value", ""},
      {Path("NoUnnamed"), "", " spaced\\ "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, c.key, c.name, c.fallback).value, c.fallback)
        << c.key << " '" << c.name << "'";
  }
}

TEST_F(RegistryTest, NonTextValueFailsWithInvalidDataType) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  };
  // REG_MULTI_SZ is here because it holds text and is still refused: only a single string counts
  // as text. The error names the value, so each case expects its own message.
  const Case cases[] = {
      {"Number", REG_DWORD, std::string("\x2A\0\0\0", 4)},
      {"Wide", REG_QWORD, std::string(8, '\x01')},
      {"Bytes", REG_BINARY, std::string("\x01\x02", 2)},
      {"List", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
  };
  for (const Case& c : cases) {
    SetValue(HKEY_CURRENT_USER, Path("Typed"), c.name, c.type, c.data);
    const Result read = ReadRegistryString(HKEY_CURRENT_USER, Path("Typed"), c.name, "default");
    EXPECT_FALSE(read.ok()) << c.name << " was read as text";
    EXPECT_EQ(read.error, "Invalid data type for '" + std::string(c.name) + "'");
    EXPECT_EQ(read.value, "") << "not the default: the value is there";
  }
}

TEST_F(RegistryTest, WriteStringCreatesMissingKeysAndStoresTextWithItsNul) {
  TRegIniFile registry("");
  registry.SetRootKey(HKEY_CURRENT_USER);
  // One call has to make three levels of keys, none of which exists yet.
  EXPECT_TRUE(registry.WriteString(Path("New\\Deeper\\Deepest"), "Value", "C:\\Apps\\").ok());
  EXPECT_TRUE(registry.WriteString(Path("New\\Deeper\\Deepest"), "Empty", "").ok());
  // Writing text over a number has to replace the type along with the data. The key is then
  // addressed as "new" although it was made as "New", and the write must reach that same key.
  SetNumber(HKEY_CURRENT_USER, Path("New"), "WasNumber", 7);
  EXPECT_TRUE(registry.WriteString(Path("new"), "WasNumber", "text now").ok());

  RawValue value = ReadRaw(HKEY_CURRENT_USER, Path("New\\Deeper\\Deepest"), "Value");
  EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value.data, std::string("C:\\Apps\\\0", 9));
  RawValue empty = ReadRaw(HKEY_CURRENT_USER, Path("New\\Deeper\\Deepest"), "Empty");
  EXPECT_EQ(empty.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(empty.data, std::string("\0", 1));
  EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, Path("New"), "WasNumber").data, std::string("text now\0", 9));
}

TEST_F(RegistryTest, WriteStringFailsWhenKeyOrValueCannotBeMade) {
  TRegIniFile registry("");
  // A key name may have at most 255 characters, so 300 make the creation fail. Both write methods
  // must report this with the whole path in the message.
  const std::string badKey = Path(std::string(300, 'k'));  // longer than a key name may be
  EXPECT_EQ(registry.WriteString(badKey, "Value", "text").error, "Failed to create key '" + badKey + "'");
  EXPECT_EQ(registry.WriteInteger(badKey, "Value", 1).error, "Failed to create key '" + badKey + "'");
  // A value name may have at most 16,383 characters. The key Good can be made, so the error has to
  // come from the second step, storing the data, and name the value instead of the key.
  const std::string badName(20000, 'v');  // longer than a value name may be
  EXPECT_EQ(registry.WriteString(Path("Good"), badName, "text").error, "Failed to set data for '" + badName + "'");
}

TEST_F(RegistryTest, ClassesRootReaderTakesTheUnnamedValue) {
  // HKEY_CLASSES_ROOT normally shows machine and user classes merged; the sandbox replaces that
  // view, so only the two keys made here exist.
  SandboxRoot classes(HKEY_CLASSES_ROOT, "Classes");
  ASSERT_TRUE(classes.Active());
  SetText(HKEY_CLASSES_ROOT, ".kst", "", "Kestrin.File");
  // A key that exists without an unnamed value has to give the default, just as a missing key
  // does.
  CreateKey(HKEY_CLASSES_ROOT, ".bare");
  EXPECT_EQ(ReadClassesRootString(".kst", "", "none").value, "Kestrin.File");
  EXPECT_EQ(ReadClassesRootString(".KST", "", "none").value, "Kestrin.File");
  EXPECT_EQ(ReadClassesRootString(".bare", "", "none").value, "none");
  EXPECT_EQ(ReadClassesRootString(".bare", "", "").value, "");
}

TEST_F(RegistryTest, LocalMachineReaderGivesStoredTextOrDefault) {
  SandboxRoot machine(HKEY_LOCAL_MACHINE, "Machine");
  ASSERT_TRUE(machine.Active());
  SetText(HKEY_LOCAL_MACHINE, "Software\\App", "Path", "C:\\App\\");
  // Key and value names are found whatever their letter case, but the text returned keeps the case
  // it was stored in.
  EXPECT_EQ(ReadLocalMachineString("software\\app", "path", "x").value, "C:\\App\\");
  EXPECT_EQ(ReadLocalMachineString("Software\\App", "Missing", "").value, "");
  EXPECT_EQ(ReadLocalMachineString("Software\\Missing", "Path", "x").value, "x");
}

TEST_F(RegistryTest, FolderLookupsFallBackWhenNothingIsRecorded) {
  SandboxRoot machine(HKEY_LOCAL_MACHINE, "Machine");  // made before HKEY_CURRENT_USER is redirected
  SandboxRoot user(HKEY_CURRENT_USER, "User");
  ASSERT_TRUE(user.Active() && machine.Active());
  // With nothing recorded, the common Start Menu lookup builds its answer from the Windows folder,
  // while the desktop and application data lookups give empty text and Program Files a fixed path.
  const std::string fallback = GetWindowsDir() + "\\Start Menu\\";

  EXPECT_EQ(GetDesktopFolder().value, "");
  EXPECT_EQ(GetAppDataFolder().value, "");
  EXPECT_EQ(GetCommonStartMenu().value, fallback);
  EXPECT_EQ(GetProgramFilesDir().value, "c:\\Program Files");

  // The key present but the values missing or empty.
  CreateKey(HKEY_CURRENT_USER, kShellFolders);
  // An empty entry is treated differently by the two machine-wide lookups: the common Start Menu
  // still falls back, but Program Files returns the empty text that was stored.
  SetText(HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu", "");
  SetText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "");
  EXPECT_EQ(GetDesktopFolder().value, "");
  EXPECT_EQ(GetCommonStartMenu().value, fallback);
  EXPECT_EQ(GetProgramFilesDir().value, "");  // stored, even though empty
}

TEST_F(RegistryTest, FolderLookupsReturnValuesAsStored) {
  SandboxRoot machine(HKEY_LOCAL_MACHINE, "Machine");  // made before HKEY_CURRENT_USER is redirected
  SandboxRoot user(HKEY_CURRENT_USER, "User");
  ASSERT_TRUE(user.Active() && machine.Active());
  SetText(HKEY_CURRENT_USER, kShellFolders, "Desktop", "C:\\Users\\Me\\Desktop\\");
  // The type that asks for expansion must not lead to one: the lookup hands %USERPROFILE% on as it
  // stands. The other values carry a closing backslash or outer blanks to show that these are kept
  // too.
  SetText(HKEY_CURRENT_USER, kShellFolders, "AppData", "%USERPROFILE%\\AppData", REG_EXPAND_SZ);
  SetText(HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu", " D:\\Menu ");
  SetText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "D:\\Progs\\");

  EXPECT_EQ(GetDesktopFolder().value, "C:\\Users\\Me\\Desktop\\");
  EXPECT_EQ(GetAppDataFolder().value, "%USERPROFILE%\\AppData");
  EXPECT_EQ(GetCommonStartMenu().value, " D:\\Menu ");
  EXPECT_EQ(GetProgramFilesDir().value, "D:\\Progs\\");

  // Writing a number over the text changes the type of the same value, so the lookups now meet an
  // entry that exists but is not text, and have to report it.
  SetNumber(HKEY_CURRENT_USER, kShellFolders, "Desktop", 1);
  SetNumber(HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu", 1);
  EXPECT_EQ(GetDesktopFolder().error, "Invalid data type for 'Desktop'");
  EXPECT_EQ(GetCommonStartMenu().error, "Invalid data type for 'Common Start Menu'")
      << "an unreadable value is not replaced by the fallback";
}

TEST(RegistryOfThisPrefix, FolderLookupsReadTheLocationsWineRecords) {
  // Reads the expected value straight from the registry, past the code under test. Going through
  // c_str() drops the terminating NUL that ReadRaw keeps. It uses EXPECT because ASSERT cannot
  // stand in a function that returns a value.
  auto recorded = [](HKEY root, const std::string& key, const std::string& name) {
    RawValue value = ReadRaw(root, key, name);
    EXPECT_TRUE(value.found) << name;
    return std::string(value.data.c_str());
  };
  EXPECT_EQ(GetDesktopFolder().value, recorded(HKEY_CURRENT_USER, kShellFolders, "Desktop"));
  EXPECT_EQ(GetAppDataFolder().value, recorded(HKEY_CURRENT_USER, kShellFolders, "AppData"));
  EXPECT_EQ(GetCommonStartMenu().value, recorded(HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu"));
  EXPECT_EQ(GetProgramFilesDir().value,
            recorded(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"));
}

// The test prefix is a 64-bit Windows as Windows has it: its 32-bit registry view, which a 32-bit
// program and an x86 product's setup read, names the 32-bit programs' Program Files folder and the
// all-users shell folders, also in a prefix Wine made without its 32-bit part.
TEST(RegistryOfThisPrefix, The32BitViewNamesWhat64BitWindowsNamesThere) {
  // Reads a machine value in the view asked for and gives empty text on any failure, so callers
  // must check for emptiness before they compare two results.
  auto value = [](REGSAM view, const std::string& key, const char* name) {
    HKEY opened;
    char data[1024] = {};
    // One byte less than the buffer: RegQueryValueExA does not promise a terminating NUL, and the
    // last byte of the zeroed array then always supplies one.
    DWORD size = sizeof data - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return std::string();
    const bool read = RegQueryValueExA(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    RegCloseKey(opened);
    return read ? std::string(data) : std::string();
  };
  wchar_t wow[MAX_PATH];
  // The function returns 0 on a 32-bit system, where there is no second view to compare.
  if (GetSystemWow64DirectoryW(wow, MAX_PATH) == 0) GTEST_SKIP() << "32-bit Windows has one registry view";
  const std::string currentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
  const std::string programs = value(KEY_WOW64_64KEY, currentVersion, "ProgramFilesDir (x86)");
  // Without this check two missing values would both read as empty text and pass as equal.
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(value(KEY_WOW64_32KEY, currentVersion, "ProgramFilesDir"), programs);
  // The two views must differ here; if both flags led to the same key, the comparison above would
  // prove little.
  EXPECT_NE(value(KEY_WOW64_64KEY, currentVersion, "ProgramFilesDir"), programs);
  for (const char* folder : {"Common Start Menu", "Common Programs", "Common Desktop", "Common AppData"}) {
    // Checked before the comparison, since a folder missing from both views would also compare as
    // equal.
    EXPECT_FALSE(value(KEY_WOW64_32KEY, kShellFolders, folder).empty()) << folder;
    EXPECT_EQ(value(KEY_WOW64_32KEY, kShellFolders, folder), value(KEY_WOW64_64KEY, kShellFolders, folder)) << folder;
  }
}

}  // namespace
}  // namespace kestrin
