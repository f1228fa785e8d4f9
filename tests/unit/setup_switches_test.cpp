// The setup program's command line: uninstalling, the unattended switches, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/setup_switches.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "package/wide_text.h"
#endif

namespace kestrin {
namespace {

// Splits at blanks, keeping quoted parts together and dropping the quotes (enough for these cases).
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

SetupSwitches Parse(const std::string& arguments) {
  return ParseSetupSwitches(Split(arguments), "\"C:\\dl\\setup.exe\" " + arguments);
}

TEST(SetupSwitches, ReadsEachSwitchInAnyOrderAndCase) {
  SetupSwitches s = Parse("/s /log=C:\\logs\\setup.log /DIR=\"C:\\Program Files\\My App\"");
  EXPECT_TRUE(s.error.empty()) << s.error;
  EXPECT_TRUE(s.silent);
  EXPECT_FALSE(s.uninstall);
  EXPECT_EQ(s.logFile, "C:\\logs\\setup.log");
  EXPECT_TRUE(s.hasFolder);
  EXPECT_EQ(s.folder, "C:\\Program Files\\My App");

  EXPECT_EQ(Parse("/passwordfile=C:\\secret.txt /S").passwordFile, "C:\\secret.txt");

  s = Parse("/LOG=x.log /S /D=C:\\Program Files\\My App /S  ");
  EXPECT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.folder, "C:\\Program Files\\My App /S") << "/D= takes the rest of the line as it stands";
  EXPECT_EQ(s.logFile, "x.log");

  EXPECT_TRUE(Parse("/?").help);
  const SetupSwitches upgrade = Parse("/S /allowdowngrade /CloseApplications");
  EXPECT_TRUE(upgrade.error.empty()) << upgrade.error;
  EXPECT_TRUE(upgrade.allowDowngrade);
  EXPECT_TRUE(upgrade.closeApplications);
  EXPECT_FALSE(Parse("/S").allowDowngrade);
  EXPECT_FALSE(Parse("/S").closeApplications);
  EXPECT_FALSE(Parse("/ALLOWDOWNGRADE=1").error.empty());
  EXPECT_TRUE(Parse("/Help").help);
  EXPECT_FALSE(Parse("").silent);
}

TEST(SetupSwitches, UninstallTakesTheMainProgramThenSwitches) {
  SetupSwitches s = ParseSetupSwitches({"-ui", "My App.exe", "/S", "/LOG=u.log"},
                                       "C:\\Windows\\kestrun.exe -ui \"My App.exe\" /S /LOG=u.log");
  EXPECT_TRUE(s.error.empty()) << s.error;
  EXPECT_TRUE(s.uninstall);
  EXPECT_EQ(s.mainExe, "My App.exe");
  EXPECT_TRUE(s.silent);

  s = Parse("-ui /S");
  EXPECT_TRUE(s.uninstall);
  EXPECT_EQ(s.mainExe, "");
  EXPECT_TRUE(s.silent);
  EXPECT_FALSE(s.x64) << "a record without /X64 lies in the 32-bit view, as earlier versions wrote it";

  // An x64 product's uninstall command: the record lies in the 64-bit view.
  s = Parse("-ui app.exe \"/PRODUCT=My App\" /x64 /S");
  EXPECT_TRUE(s.error.empty()) << s.error;
  EXPECT_TRUE(s.x64);
  EXPECT_EQ(s.product, "My App");
  EXPECT_TRUE(s.silent);
}

// For whom: /ALLUSERS and /CURRENTUSER, never both; "-raised" first marks the run that setup.exe
// started again with administrator rights, before the arguments it was given, uninstall ones too,
// and anywhere else it is no marker.
TEST(SetupSwitches, ScopeSwitchesAndTheRaisedRun) {
  const struct {
    const char* line;
    bool allUsers, currentUser, raised, uninstall;
    const char* mainExe;
    const char* error;
  } cases[] = {
      {"/S /allusers", true, false, false, false, "", ""},
      {"/CurrentUser /D=C:\\x y", false, true, false, false, "", ""},
      {"/ALLUSERS /CURRENTUSER", true, true, false, false, "", "Give either /ALLUSERS or /CURRENTUSER."},
      {"-raised /S /ALLUSERS", true, false, true, false, "", ""},
      {"-raised -ui app.exe /CURRENTUSER /S", false, true, true, true, "app.exe", ""},
      {"-ui app.exe -raised", false, false, false, true, "app.exe", ""},
      {"/S -raised", false, false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const SetupSwitches s = Parse(c.line);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.allUsers, c.allUsers);
    EXPECT_EQ(s.currentUser, c.currentUser);
    EXPECT_EQ(s.raised, c.raised);
    EXPECT_EQ(s.uninstall, c.uninstall);
    EXPECT_EQ(s.mainExe, c.mainExe);
  }
  // The raised run's /D= still takes the rest of the line.
  const SetupSwitches s = ParseSetupSwitches({"-raised", "/S", "/D=C:\\My", "App"}, "setup.exe -raised /S /D=C:\\My App");
  EXPECT_EQ(s.folder, "C:\\My App") << s.error;
}

// PowerShell quotes an argument with blanks as a whole: "/D=C:\Program Files\App". Windows' split
// gives the folder; the unquoted form still takes the rest of the line, however it is split.
TEST(SetupSwitches, DestinationQuotedAsAWholeIsTheFolder) {
  const struct {
    std::string line;
    std::string folder;
    bool silent;
  } cases[] = {
      {"\"/D=C:\\Program Files\\My App\"", "C:\\Program Files\\My App", false},
      {"/S \"/D=C:\\Program Files\\My App\"", "C:\\Program Files\\My App", true},
      {"\"/d=C:\\Program Files\\My App\" /S", "C:\\Program Files\\My App", true},
      {"/S /D=C:\\Program Files\\My \"App\"", "C:\\Program Files\\My \"App\"", true},
      {"/D=C:\\a \"/D=C:\\b c\"", "C:\\a \"/D=C:\\b c\"", false},
      {"\"/D=C:\\a /D=b\" /S", "C:\\a /D=b", true},
  };
  for (const auto& c : cases) {
    const SetupSwitches s = Parse(c.line);
    EXPECT_TRUE(s.error.empty()) << c.line << ": " << s.error;
    EXPECT_TRUE(s.hasFolder) << c.line;
    EXPECT_EQ(s.folder, c.folder) << c.line;
    EXPECT_EQ(s.silent, c.silent) << c.line;
  }
  EXPECT_EQ(Parse("\"/D=\"").error, "The switch /D= needs a value.");
  EXPECT_EQ(Parse("\"/D=C:\\x\" /VERYSILENT").error, "Unknown switch: /VERYSILENT");
  // The program's own name may be quoted or not.
  const SetupSwitches s = ParseSetupSwitches({"/D=C:\\My App"}, "setup.exe \"/D=C:\\My App\"");
  EXPECT_EQ(s.folder, "C:\\My App") << s.error;
}

#ifdef _WIN32
// The setup program splits its command line with CommandLineToArgvW and gives the parser the line
// too: a quoted /D= argument is the folder Windows' split made, an unquoted one takes the rest of
// the line from where it begins, whatever quotes and backslashes stand before it.
TEST(SetupSwitches, ReadsTheDestinationOfWindowsSplit) {
  const struct {
    const char* line;
    bool hasFolder;
    const char* folder;
  } cases[] = {
      {"setup.exe \"/D=C:\\Program Files\\My App\" /S", true, "C:\\Program Files\\My App"},
      {"\"C:\\dl\\setup.exe\" /S /D=C:\\Program Files\\My App ", true, "C:\\Program Files\\My App"},
      {"\"C:\\dl\\my setup.exe\"/S \"/d=C:\\x y\"", true, "C:\\x y"},
      // Inside quotes Windows reads "" as a literal quote that ends quoting: all one argument.
      {"setup.exe \"a\"\"b\" \"/D=C:\\x y\"", false, ""},
      {"setup.exe \"x\\\\\" /D=C:\\a \"b\"", true, "C:\\a \"b\""},
      {"setup.exe \"x\\\" /D=C:\\a b\"", false, ""},
      {"setup.exe /D=C:\\a \"/D=C:\\b c\"", true, "C:\\a \"/D=C:\\b c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(Widen(c.line).c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> arguments;
    for (int k = 1; k < count; ++k) arguments.push_back(Narrow(split[k]));
    LocalFree(split);
    const SetupSwitches s = ParseSetupSwitches(arguments, c.line);
    EXPECT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.hasFolder, c.hasFolder);
    EXPECT_EQ(s.folder, c.folder);
  }
}
#endif

// Arguments that are not switches select installing and are left alone, as they always were.
TEST(SetupSwitches, OtherArgumentsInstallAsBefore) {
  for (const char* line : {"-UI", "-uix app.exe", "app.exe -ui", "readme"}) {
    SetupSwitches s = Parse(line);
    EXPECT_TRUE(s.error.empty()) << line << ": " << s.error;
    EXPECT_FALSE(s.uninstall) << line;
  }
}

// Every uninstall command an earlier version wrote is read as it was written; anything else after
// "-ui <main exe>" is refused, not passed over: a word no version wrote would otherwise be taken to
// mean nothing (the program exits 4 for it).
TEST(SetupSwitches, UninstallRefusesArgumentsNoVersionWrote) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      // As the versions wrote them: the main program alone, then /PRODUCT=, /CURRENTUSER and /X64.
      {"-ui app.exe", ""},
      {"-ui \"My App.exe\" /S", ""},
      {"-ui app.exe \"/PRODUCT=My App\"", ""},
      {"-ui app.exe /PRODUCT=App /CURRENTUSER /S", ""},
      {"-ui app.exe \"/PRODUCT=My App\" /X64 /S /LOG=u.log", ""},
      {"-raised -ui app.exe /PRODUCT=App /S", ""},
      {"-ui \"\" /S", ""},  // an empty name: no record, found so after the command line
      // What no version wrote.
      {"-ui app.exe extra", "Unknown argument: extra"},
      {"-ui app.exe /S My App", "Unknown argument: My"},
      {"-ui app.exe /PRODUCT=App -rm", "Unknown argument: -rm"},
      {"-ui app.exe /PRODUCT=App /FORCE", "Unknown switch: /FORCE"},
      {"-ui app.exe -ui other.exe", "Unknown argument: -ui"},
  };
  for (const auto& c : cases) {
    const SetupSwitches s = Parse(c.line);
    EXPECT_TRUE(s.uninstall) << c.line;
    EXPECT_EQ(s.error, c.error) << c.line;
  }
}

TEST(SetupSwitches, RefusesUnknownEmptyAndOverlongSwitches) {
  const std::string longFolder(300, 'x');
  const struct {
    std::string line;
    const char* error;
  } cases[] = {
      {"/SILENT", "Unknown switch: /SILENT"},
      {"/ui", "Unknown switch: /ui"},
      {"/S /VERYSILENT", "Unknown switch: /VERYSILENT"},
      {"/D=", "The switch /D= needs a value."},
      {"/DIR=", "The switch /DIR= needs a value."},
      {"/LOG=", "The switch /LOG= needs a value."},
      {"/PASSWORDFILE=", "The switch /PASSWORDFILE= needs a value."},
      {"/PASSWORD=secret", "Unknown switch: /PASSWORD=secret"},
      {"/D=C:\\" + longFolder, "The value of /D= is too long."},
      {"/LOG=" + longFolder, "The value of /LOG= is too long."},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.line).error, c.error) << c.line;
}

}  // namespace
}  // namespace kestrin
