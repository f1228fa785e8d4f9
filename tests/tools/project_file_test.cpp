// The project file: every value is checked against the format's limits and refused with a message
// that names the field.
#include <gtest/gtest.h>

#include "tests/tools/tool_test_support.h"
#include "tools/product_face.h"
#include "tools/project_file.h"

namespace kestrin::test {
namespace {

// Gives each test a fresh kestrin.toml setup beside a small source folder: one file at the root
// and one in each of two subfolders. Limits on installed paths are worked out from these names as
// well, so adding or renaming a file here can change which message a case gets, and changes the
// counts of Sources expected further down.
class ProjectFile : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WriteText(root_ / "source" / "app.exe", "MZ");
    WriteText(root_ / "source" / "bin" / "Tool.exe", "MZ");
    WriteText(root_ / "source" / "docs" / "manual.html", "<html>");
  }

  // Replaces kestrin.toml, then runs both stages, reading and packaging. A ProjectError from
  // either stage reaches the caller the same way, so the tables need not say which stage refuses a
  // value.
  PackageInput Prepare(const std::string& toml) {
    WriteText(root_ / "kestrin.toml", toml);
    return PreparePackage(LoadProject(root_ / "kestrin.toml"));
  }
};

// Begins with a table header, so it closes whatever table came before it, and leaves [package]
// open. A line appended after it therefore becomes a package field, which the compress case uses.
const std::string kSource = "[package]\nsource = \"source\"\n";

// Adds the line break after the product fields itself, so callers may end their text with one or
// not; a doubled break is only a blank line in TOML. What is appended to the result lands in
// [package] unless it opens a table of its own.
std::string Product(const std::string& lines) { return "[product]\n" + lines + "\n" + kSource; }

// Needed because std::string(count, char) repeats a single byte, while a character such as U+6771
// takes three in UTF-8: 86 copies make 258 bytes. A count of zero gives an empty string.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += text;
  return out;
}

// Numbers the captions from "Run 0" so that no two are equal, and points them all at a file that
// exists. With 7 entries the count is then what is left to refuse.
std::string Shortcuts(int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += "[[shortcuts]]\nfile = \"app.exe\"\ncaption = \"Run " + std::to_string(k) + "\"\n";
  return text;
}

// Each case breaks one rule and gives the part of the message that must appear. Cases that list
// only a field name, such as product.start_menu_folder, fix which field is blamed and leave the
// wording open.
TEST_F(ProjectFile, RefusesValuesBeyondTheLimitsNamingTheField) {
  const std::string base = "name = \"Example\"\nmain_exe = \"app.exe\"\n";
  // Backslashes are escaped twice, once for C++ and once for TOML: four in this source are two in
  // the file and one in the value, so a\\\\b is read as a\b. Cases about file names use a valid
  // project and put the fault in the source folder instead.
  const struct {
    std::string Toml;
    std::string Message;
    // Files that exist in the source folder for this case alone. The default lets the other rows
    // leave it out. Names with a colon, a stray byte or a twin differing in letter case need a
    // case-sensitive file system that takes such names, as is usual on Linux.
    std::vector<std::string> ExtraFiles = {};
  } cases[] = {
      {Product("main_exe = \"app.exe\""), "product.name: required"},
      {Product("name = \"" + std::string(256, 'n') + "\"\nmain_exe = \"app.exe\""), "product.name: 256 bytes of UTF-8, at most 255 fit"},
      // 86 characters of three bytes each: the limit counts bytes.
      {Product("name = \"" + Repeat("\u6771", 86) + "\"\nmain_exe = \"app.exe\""), "product.name: 258 bytes of UTF-8, at most 255 fit"},
      {Product(base), "package.source: bad\xFFname.txt: is not valid UTF-8 text", {"bad\xFFname.txt"}},
      {Product(base), "package.source: \xEF\xBC\x8E\xEF\xBC\x8E/x.txt: the name has a character that stands for",
       {"\xEF\xBC\x8E\xEF\xBC\x8E/x.txt"}},
      {Product(base), "package.source: a\uFF0Fb.txt: the name has a character that stands for", {"a\uFF0Fb.txt"}},
      {Product("name = \"a\\\\b\"\nmain_exe = \"app.exe\""), "product.name: must not contain a backslash"},
      {Product(base + "version = \"" + std::string(65, 'v') + "\""), "product.version: 65 bytes of UTF-8, at most 64 fit"},
      {Product("name = \"Example\"\nmain_exe = \"missing.exe\""), "product.main_exe: \"missing.exe\" is not a file in the source folder"},
      {Product("name = \"Example\"\nmain_exe = \"../app.exe\""), "product.main_exe: \"..\\app.exe\" has the name .."},
      {Product(base + "default_subdir = \"\\\\\""), "product.default_subdir: must name a folder"},
      {Product(base + "start_menu_folder = \"Tools\\\\..\\\\..\""), "product.start_menu_folder"},
      {Product(base + "app_data_folder = \"C:\\\\Data\""), "product.app_data_folder"},
      {Product(base + "app_data_folder = \"Vendor/Product\""), "product.app_data_folder: must be one folder name"},
      // Folders of Windows' own and of the shell, in any letter case, as the group's first folder.
      {Product(base + "start_menu_folder = \"StartUp\""), "product.start_menu_folder: \"StartUp\" is a folder of Windows"},
      {Product(base + "start_menu_folder = \"administrative tools/Extra\""),
       "product.start_menu_folder: \"administrative tools\" is a folder of Windows"},
      {Product(base + "start_menu_folder = \"\\\\Programs\""), "product.start_menu_folder: \"Programs\" is a folder of Windows"},
      {Product(base + "app_data_folder = \"Microsoft\""), "product.app_data_folder: \"Microsoft\" is a folder of Windows"},
      {Product(base + "app_data_folder = \"SENDTO\""), "product.app_data_folder: \"SENDTO\" is a folder of Windows"},
      {Product(base + "license_file = \"missing.txt\""), "product.license_file: cannot read"},
      {Product(base + "nmae = \"typo\""), "product.nmae: unknown field"},
      {Product(base) + Shortcuts(7), "shortcuts: 7 given, at most 6 fit"},
      {Product(base) + "[[shortcuts]]\nfile = \"app.exe\"\n", "shortcuts[0].caption: required"},
      {Product(base) + "[[shortcuts]]\nfile = \"app.exe\"\ncaption = \"..\\\\Startup\\\\Run\"\n", "shortcuts[0].caption: has"},
      {Product(base) + "[[shortcuts]]\nfile = \"nothere.txt\"\ncaption = \"X\"\n", "shortcuts[0].file"},
      {"[product]\n" + base + "[package]\n", "package.source: required"},
      {"[product]\n" + base + "[package]\nsource = \"nowhere\"\n", "package.source: "},
      {"[product]\n" + base + kSource + "compress = \"yes\"\n", "package.compress: must be true or false"},
      {"[product]\n" + base + kSource + "[pakage]\n", "pakage: unknown field"},
      {"[product]\nname = \"unterminated\n", "kestrin.toml:2:"},
      {Product(base), "package.source: a:b.txt: the name has a drive letter", {"a:b.txt"}},
      {Product(base), "same name but for letter case", {"docs/Manual.html"}},
      // "C:\Program Files (x86)\<200 d>\<36 characters>": 260.
      {Product(base + "default_subdir = \"" + std::string(200, 'd') + "\""),
       "package.source: \\" + std::string(32, 'n') + ".txt: the installed path would be 260 characters, at most 259 fit",
       {std::string(32, 'n') + ".txt"}},
      // "C:\Program Files (x86)\<220 d>\bin": 247, no room left for the setup's temporary file.
      {Product(base + "default_subdir = \"" + std::string(220, 'd') + "\""),
       "package.source: \\bin\\Tool.exe: the installed folder would be 247 characters, at most 246 fit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Toml);
    // Must come before Prepare, which is what looks at the source folder.
    for (const auto& extra : c.ExtraFiles) WriteText(root_ / "source" / extra, "x");
    try {
      Prepare(c.Toml);
      // Records the failure without leaving the function, so the extra files are still removed and
      // the remaining cases still run. An ASSERT here would return at once.
      ADD_FAILURE() << "accepted; expected: " << c.Message;
    } catch (const ProjectError& e) {
      // Looks for the expected text anywhere in the message, and prints the whole message when it
      // is not there.
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // A file left behind would be met by the following cases too, and they could then be refused
    // for its name instead of their own fault. This removes the file itself, not a folder that was
    // needed to hold it.
    for (const auto& extra : c.ExtraFiles) fs::remove(root_ / "source" / extra);
  }
}

// TOML allows text outside ASCII only in strings and comments. Elsewhere the TOML library (toml++
// 3.3) looks such a character up in a whitespace table and reaches undefined behaviour, so the
// file is refused before the library sees it, naming the place; valid files read as before.
TEST_F(ProjectFile, TextOutsideAsciiOnlyInStringsAndComments) {
  // Completes a text whose [product] table is still open: main_exe joins that table before kSource
  // opens the next one. It has to follow a finished line.
  const std::string tail = "main_exe = \"app.exe\"\n" + kSource;
  const struct {
    std::string Toml;
    std::string Message;
  } refused[] = {
      {"[product]\nname = \u0141\u00f3d\u017a\n", "kestrin.toml:2:8: '\u0141' (U+0141) outside a quoted string or a comment"},
      {"[product]\nname = \"\u0141\u00f3d\u017a\n" + tail, "kestrin.toml:2:"},  // the parser's own error
      {"[product]\nn\u0105me = \"x\"\n", "kestrin.toml:2:2: '\u0105' (U+0105)"},
      {"[product]\nname = \"x\" \u017a\n", "kestrin.toml:2:12: '\u017a'"},
      {"[product]\nname = \"x\"\u3001\n", "kestrin.toml:2:11: '\u3001' (U+3001)"},
      {"[product]\nname = 'x'''\u00a1\n", "'\u00a1' (U+00A1)"},
      {"[product]\nname = \"\"\"x\"\"\"\"\u00e9\n", "kestrin.toml:2:16: '\u00e9'"},
      {"[product]\nname = \"\"\"a\\\u0141\"\"\"\n", "kestrin.toml:2:13: a backslash before '\u0141' is no escape sequence"},
      {"[product]\nname = \"\"\"a\\ \u0141\"\"\"\n" + tail, "kestrin.toml:2:"},  // not at the end of its line
      {"[product]\nname = \"\xC5\"\n", "kestrin.toml:2:9: the project file is not valid UTF-8"},
      // The parser reads a bare value on to a blank, line end, ']', '}', ',' or '#': a quote inside
      // one opens no string (found by the project file fuzz target).
      {"[product]\nname =1\"\"\"\u0141\u00f3\n[ps\"\n", "kestrin.toml:2:11: '\u0141'"},
      {"[product]\nname = [1.\"\u0141\"]\n", "kestrin.toml:2:12: '\u0141'"},
      {"[product]\nname = [\n[1.\"\u0141\"]]\n", "kestrin.toml:3:5: '\u0141'"},
      {"[product]\nname = 1979-05-27 07:32\"\u0141\"\n", "kestrin.toml:2:25: '\u0141'"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Toml);
    try {
      Prepare(c.Toml);
      ADD_FAILURE() << "accepted; expected: " << c.Message;
    } catch (const ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
  const struct {
    std::string Toml;
    std::string Name;
  } accepted[] = {
      {"# \u0141\u00f3d\u017a \u6771\u4eac\n[product] # \u00a1\nname = \"\u0141\u00f3d\u017a\" # \u017a\n", "\u0141\u00f3d\u017a"},
      {"\xEF\xBB\xBF[product]\nname = '\u0141\u00f3d\u017a'\n", "\u0141\u00f3d\u017a"},
      {"[product]\nname = \"\"\"\n\u0141\u00f3d\u017a\"\"\"\n", "\u0141\u00f3d\u017a"},
      {"[product]\nname = '''\u0141\u00f3d\u017a'''\n", "\u0141\u00f3d\u017a"},
      {"[product]\nname = \"\"\"\"\u0141\"\"\"\" # \u017a\n", "\"\u0141\""},
      {"[product]\nname = \"\\\"\u0141\\\\\"\n", "\"\u0141\\"},
      {"[product]\nname = \"\"\"\\\"\"\"\u0141\\\\\"\"\"\n", "\"\"\"\u0141\\"},
      // After a line-ending backslash the parser skips blanks and line breaks to the next character.
      {"[product]\nname = \"\"\"\u0141\u00f3d\\\n   \u017a \\\r\n\n \U0001F600\"\"\"\n", "\u0141\u00f3d\u017a \U0001F600"},
  };
  // Inline tables and arrays: keys and values in quotes may hold any text.
  WriteText(root_ / "kestrin.toml",
            "product = { name = \"\u0141\u00f3d\u017a\", main_exe = \"app.exe\", \"default_subdir\" = '\u017a' }\n"
            "shortcuts = [\n  { file = \"app.exe\", caption = \"\u6771\u4eac\" }, # \u017a\n  {file=\"app.exe\",caption=\"\u00e9\"}\n]\n" +
                kSource);
  try {
    const Project project = LoadProject(root_ / "kestrin.toml");
    // Still the text as written. The leading backslash that the package form carries is not there
    // yet, since only LoadProject has run. The key was given in quotes, which names the same
    // field.
    EXPECT_EQ(project.DefaultSubdir, "\u017a");
    // Stops the test when the size differs, because the next line indexes both entries.
    ASSERT_EQ(project.Shortcuts.size(), 2u);
    EXPECT_EQ(project.Shortcuts[0].Caption + project.Shortcuts[1].Caption, "\u6771\u4eac\u00e9");
  } catch (const ProjectError& e) {
    ADD_FAILURE() << e.what();
  }
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.Toml);
    WriteText(root_ / "kestrin.toml", c.Toml + tail);
    try {
      // Calls LoadProject alone, as this table is about reading text. Some of these names hold a
      // backslash, which Prepare refuses as a product name.
      EXPECT_EQ(LoadProject(root_ / "kestrin.toml").Name, c.Name);
    } catch (const ProjectError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// What passed the project check but failed the build or the installation: the extension record
// without the entries the writer adds for the languages, names whose Start menu and desktop
// shortcuts cannot be made, per-user installations below the longer %LOCALAPPDATA%\Programs; and
// text with bidirectional controls, which Apps & Features would show reordered.
TEST_F(ProjectFile, RefusesWhatWouldFailLaterOrShowReordered) {
  const std::string base = "main_exe = \"app.exe\"\n";
  // 4 + 1 + 736 + 1 = 742 bytes of the record's 756: room for no languages' entry.
  const std::string longUrl = "url = \"https://example.com/" + std::string(717, 'u') + "\"\n";
  const std::string n200(200, 'n');
  // The long names come with a short default_subdir or start_menu_folder where the name would
  // otherwise fill those too and hit another limit first. Shortcut lengths add up as folder,
  // backslash, name and ".lnk": the shared Programs folder is 52 characters, "\S" makes 54, and 1
  // + 255 + 4 more gives 314. The 202-character name with scope "user" also makes the installed
  // path too long, so that case relies on the shortcut being reported first.
  const struct {
    std::string Toml;
    std::string Message;  // empty: accepted
  } cases[] = {
      {Product("name = \"X\"\n" + base + longUrl), "together with the languages' entries they take"},
      {Product("name = \"X\"\n" + base + longUrl + "languages = [\"de\"]\n"), "together with the languages' entries they take"},
      {Product("name = \"X\"\n" + base + longUrl + "languages = []\n"), ""},
      {Product("name = \"" + std::string(255, 'n') + "\"\n" + base + "default_subdir = \"D\"\nstart_menu_folder = \"S\""),
       "product.name: the Start menu shortcut would be 314 characters, at most 259 fit"},
      {Product("name = \"" + std::string(254, 'n') + "\"\n" + base + "default_subdir = \"D\""),
       "product.start_menu_folder (product.name when not given): the Start menu group would be 307 characters, at most 246 fit"},
      {Product("name = \"X\"\n" + base + "start_menu_folder = \"" + std::string(195, 's') + "\""),
       "product.start_menu_folder: the Start menu group would be 248 characters"},
      {Product("name = \"" + n200 + "\"\n" + base + "start_menu_folder = \"S\"\nlanguages = []\n"),
       "product.name: the Start menu shortcut \"Uninstall " + n200 + "\" would be 269 characters, at most 259 fit"},
      {Product("name = \"" + std::string(203, 'n') + "\"\n" + base + "start_menu_folder = \"S\"\nlanguages = []\n"),
       "product.name: the Start menu shortcut would be 262 characters"},
      {Product("name = \"" + std::string(202, 'n') + "\"\n" + base + "start_menu_folder = \"S\"\nscope = \"user\"\n"),
       "product.name: the Start menu shortcut would be 292 characters, at most 259 fit (below the user's Start menu"},
      {Product("name = \"X\"\n" + base + "start_menu_folder = \"" + std::string(150, 's') + "\"") +
           "[[shortcuts]]\nfile = \"app.exe\"\ncaption = \"" + std::string(60, 'c') + "\"\n",
       "shortcuts[0].caption: the Start menu shortcut would be 268 characters"},
      // "C:\Users\<20>\AppData\Local\Programs" is 52 characters, "C:\Program Files (x86)" 22.
      {Product("name = \"X\"\n" + base + "default_subdir = \"" + n200 + "\""), ""},
      {Product("name = \"X\"\n" + base + "default_subdir = \"" + n200 + "\"\nscope = \"user\""),
       "package.source: \\app.exe: the installed path would be 261 characters, at most 259 fit (below %LOCALAPPDATA%\\Programs"},
      {Product("name = \"X\"\n" + base + "default_subdir = \"" + n200 + "\"\nscope = \"ask\""), "the installed path would be 261"},
      {Product("name = \"Editor\u202Eexe.txt\"\n" + base), "product.name: holds the bidirectional control U+202E"},
      {Product("name = \"X\"\n" + base + "publisher = \"\u200FExample\""), "product.publisher: holds the bidirectional control U+200F"},
      {Product("name = \"X\"\n" + base + "version = \"1.0\u2067\""), "product.version: holds the bidirectional control U+2067"},
      {Product("name = \"X\"\n" + base + "start_menu_folder = \"A\u061CB\""), "product.start_menu_folder: holds the bidirectional control U+061C"},
      {Product("name = \"X\"\n" + base + "default_subdir = \"A\u202AB\""), "U+202A"},
      {Product("name = \"X\"\n" + base) + "[[shortcuts]]\nfile = \"app.exe\"\ncaption = \"A\u200EB\"\n", "shortcuts[0].caption: holds the bidirectional control U+200E"},
      {Product("name = \"\u05e2\u05d5\u05e8\u05da \u0645\u062d\u0631\u0631\"\n" + base), ""},  // right-to-left letters themselves are fine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Toml);
    try {
      Prepare(c.Toml);
      // Reached only when nothing was thrown, which is right just for the cases with an empty
      // message.
      EXPECT_TRUE(c.Message.empty()) << "accepted; expected: " << c.Message;
    } catch (const ProjectError& e) {
      // The search below cannot catch a wrongly refused case: an empty string is found at position
      // 0 of any text. This check is what fails then.
      EXPECT_FALSE(c.Message.empty()) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
  // The copyright goes only into the version record.
  Project project;
  // Filled by hand and passed straight to PrepareProductFace, so neither a project file nor the
  // source folder plays a part in this check.
  project.Name = "X";
  project.Copyright = "\u00a9 2025 \u202EExample";
  try {
    PrepareProductFace(project, "setup.exe");
    ADD_FAILURE() << "accepted";
  } catch (const ProjectError& e) {
    EXPECT_NE(std::string(e.what()).find("product.copyright: holds the bidirectional control U+202E"), std::string::npos)
        << e.what();
  }
}

// The accepting side of the path limits: the longest folder and the longest file path that still
// fit, where one character more is refused.
TEST_F(ProjectFile, AcceptsInstalledPathsAtTheirLimits) {
  // Below "C:\Program Files (x86)\<218 d>": the folder docs is 246 characters, and the root file's
  // path 259.
  WriteText(root_ / "source" / std::string(17, 'n'), "x");
  // The prefix is 22 + 1 + 218 = 241 characters. "\docs" brings it to 246, and a backslash with
  // the 17-character name brings it to 259. A ProjectError is not caught here, so a refusal fails
  // the test.
  PackageInput input = Prepare(Product("name = \"Example\"\nmain_exe = \"app.exe\"\ndefault_subdir = \"" +
                                       std::string(218, 'd') + "\""));
  // The three files from SetUp and the one added here: nothing was left out to make the paths fit.
  EXPECT_EQ(input.Sources.size(), 4u);
}

// Follows one valid project through both stages and checks what the package receives: defaults for
// fields not given, Windows separators, and source files matched without regard to letter case.
TEST_F(ProjectFile, FillsDefaultsAndConvertsToThePackageForm) {
  // Mixes both kinds of line break and ends without one. The lone \n must become \r\n, the
  // existing \r\n must not be doubled, and no break may be added at the end.
  WriteText(root_ / "LICENSE.txt", "Caf\u00e9 \u20ac1 \u6771\u4eac\nline two\r\nend");
  PackageInput input = Prepare(
      "[product]\nname = \"M\u00fcller Tools\"\nmain_exe = \"BIN/tool.exe\"\nstart_menu_folder = \"Vendor/Tools\"\n"
      "app_data_folder = \"Vendor\"\nlicense_file = \"LICENSE.txt\"\n"
      "[[shortcuts]]\nfile = \"docs/manual.html\"\ncaption = \"Manual\"\n" + kSource);
  const PackageSettings& s = input.Settings;
  EXPECT_EQ(s.ProgramName, "M\u00fcller Tools");
  EXPECT_EQ(s.Version, "");
  // Not given in the file, so it comes from the product name, with a leading backslash.
  // StartMenuFolder gets one too, while AppDataFolder and MainExe do not.
  EXPECT_EQ(s.DefaultSubdir, "\\M\u00fcller Tools");
  EXPECT_EQ(s.StartMenuFolder, "\\Vendor\\Tools");
  EXPECT_EQ(s.AppDataFolder, "Vendor");
  // Found as bin/Tool.exe in the source folder, yet the spelling from the project file is kept;
  // only the slash changes.
  EXPECT_EQ(s.MainExe, "BIN\\tool.exe");  // Windows ignores letter case
  ASSERT_EQ(s.Shortcuts.size(), 1u);
  EXPECT_EQ(s.Shortcuts[0].File, "docs\\manual.html");
  EXPECT_EQ(s.LicenseText, "Caf\u00e9 \u20ac1 \u6771\u4eac\r\nline two\r\nend");
  ASSERT_EQ(input.Sources.size(), 3u);
  // The bar joins folder and name into one comparison. A root file has an empty SubFolder; the
  // others start with a backslash and end without one. The indexes also fix the order: root, then
  // bin, then docs.
  EXPECT_EQ(input.Sources[0].SubFolder + "|" + input.Sources[0].Name, "|app.exe");
  EXPECT_EQ(input.Sources[1].SubFolder + "|" + input.Sources[1].Name, "\\bin|Tool.exe");
  EXPECT_EQ(input.Sources[2].SubFolder + "|" + input.Sources[2].Name, "\\docs|manual.html");
}

// Covers the fallback for licence text: bytes that do not form UTF-8 are converted from
// Windows-1252 instead of being refused.
TEST_F(ProjectFile, ALicenceThatIsNotUtf8IsReadAsWindows1252) {
  // \xE9 followed by a blank cannot be UTF-8, which triggers the fallback. \x80 is the euro sign
  // in Windows-1252 but a control character in Latin-1, so it tells the two apart. The literal is
  // split because a hex escape takes in every hex digit after it, and the 1 would join \x80.
  WriteText(root_ / "LICENSE.txt", "Caf\xE9 \x80" "1\n");
  PackageInput input = Prepare(Product("name = \"X\"\nmain_exe = \"app.exe\"\nlicense_file = \"LICENSE.txt\""));
  // Line breaks become \r\n here just as they do for UTF-8 text.
  EXPECT_EQ(input.Settings.LicenseText, "Caf\u00e9 \u20ac1\r\n");
}

}  // namespace
}  // namespace kestrin::test
