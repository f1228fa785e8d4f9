// The one rule for names, for every use: a name alone (a file name, a caption, the
// application-data folder), a package entry's folder, a Start menu group, a line of the list of
// installed files, and the destination folder.
#include "package/name_rule.h"
#include "package/windows_folder_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin {
namespace {

using F = NameFault;

TEST(NameRule, EveryUseOfANameFollowsOneRule) {
  const struct {
    std::string name;
    F fault;
  } names[] = {
      {"readme.txt", F::None},      {"\u6771\u4EAC", F::None},   {"a..b", F::None},          {".profile", F::None},
      {"", F::Empty},               {".", F::DotName},           {"..", F::DotName},         {"...", F::Lookalike},
      {" ", F::Lookalike},          {"\uFF0E\uFF0E", F::Lookalike}, {"a\uFF0Fb", F::Lookalike}, {"c\uFF1Ab", F::Lookalike},
      {"name.", F::TrailingDot},    {"name ", F::TrailingDot},   {"a\\b", F::Separator},     {"a/b", F::Separator},
      {"C:", F::Colon},             {"a:stream", F::Colon},      {std::string("a\0b", 3), F::Invalid},
      {"a\tb", F::Invalid},         {"a\x7F", F::Invalid},       {"a\u0085b", F::Invalid},   {"a?b", F::Invalid},
      {"a|b", F::Invalid},          {"<a>", F::Invalid},         {"NUL", F::Device},         {"nul.txt", F::Device},
      {"COM9", F::Device},          {"COM\u00B9", F::Device},    {"lpt\u00B3.log", F::Device}, {"CONIN$", F::Device},
      {"COM10", F::None},           {"console", F::None},
  };
  for (const auto& c : names) EXPECT_EQ(CheckName(c.name), c.fault) << '"' << c.name << '"';

  const struct {
    std::string path;
    PathForm form;
    F fault;
  } paths[] = {
      // A package entry's folder, appended to the destination.
      {"", PathForm::SubFolder, F::None},
      {"\\", PathForm::SubFolder, F::None},
      {"\\docs\\deep", PathForm::SubFolder, F::None},
      {"\\docs\\", PathForm::SubFolder, F::None},
      {"docs", PathForm::SubFolder, F::Empty},
      {"\\docs\\\\x", PathForm::SubFolder, F::Empty},
      {"\\..\\x", PathForm::SubFolder, F::DotName},
      {"\\a\\.", PathForm::SubFolder, F::DotName},
      {"\\a/b", PathForm::SubFolder, F::Separator},
      {"\\COM9\\x", PathForm::SubFolder, F::Device},
      {"\\x\\COM\u00B9", PathForm::SubFolder, F::Device},
      // A Start menu group below Programs.
      {"\\Example", PathForm::Group, F::None},
      {"\\Vendor\\Example", PathForm::Group, F::None},
      {"Example", PathForm::Group, F::None},
      {"\\Ex.ample\\", PathForm::Group, F::None},
      {"", PathForm::Group, F::Empty},
      {"\\", PathForm::Group, F::Empty},
      {"\\\\", PathForm::Group, F::Empty},
      {"\\\\server\\share", PathForm::Group, F::Empty},
      {"\\..", PathForm::Group, F::DotName},
      {"\\Example\\..", PathForm::Group, F::DotName},
      {"\\. .", PathForm::Group, F::Lookalike},
      {"\\ ", PathForm::Group, F::Lookalike},
      {"\\C:\\x", PathForm::Group, F::Colon},
      {"/../x", PathForm::Group, F::Separator},
      // A line of the list of installed files, below the installed folder.
      {"app.exe", PathForm::Relative, F::None},
      {"docs\\manual.txt", PathForm::Relative, F::None},
      {"\\victim.txt", PathForm::Relative, F::Empty},
      {"..\\victim.txt", PathForm::Relative, F::DotName},
      {".. ", PathForm::Relative, F::Lookalike},
      {std::string("..\0x", 4), PathForm::Relative, F::Invalid},
      {"C:\\victim.txt", PathForm::Relative, F::Colon},
      {"docs\\NUL", PathForm::Relative, F::Device},
      // The destination folder, a full path with "." and ".." resolved.
      {"C:\\", PathForm::Destination, F::None},
      {"C:\\Program Files (x86)\\Example", PathForm::Destination, F::None},
      {"\\\\server\\share\\Example", PathForm::Destination, F::None},
      {"C:\\x\\COM9\\y", PathForm::Destination, F::Device},
      {"C:\\x\\COM\u00B9", PathForm::Destination, F::Device},
      {"C:\\x\\nul.txt\\y", PathForm::Destination, F::Device},
      {"\\\\.\\NUL", PathForm::Destination, F::DotName},
      {"\\\\?\\C:\\x", PathForm::Destination, F::Invalid},
      {"relative\\x", PathForm::Destination, F::Colon},
      {"C:\\a.\\b", PathForm::Destination, F::TrailingDot},
  };
  for (const auto& c : paths) EXPECT_EQ(CheckPath(c.path, c.form), c.fault) << '"' << c.path << '"';
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

// A group or application-data folder that begins with a folder of Windows' own, in any ASCII
// letter case and with or without the leading backslash; a product's own folder, or one that only
// holds such a name further down or as part of a longer name, does not.
TEST(WindowsFolderNames, TheFirstFolderIsLookedAt) {
  for (const char* path : {"StartUp", "\\startup", "\\Microsoft", "MICROSOFT\\Extra", "Administrative Tools",
                           "\\Programs\\Vendor", "SendTo", "Windows"})
    EXPECT_TRUE(BeginsWithWindowsFolder(path)) << path;
  for (const char* path : {"Vendor", "\\Vendor\\StartUp", "Microsoft Office", "StartUp Helper", "", "\\"})
    EXPECT_FALSE(BeginsWithWindowsFolder(path)) << path;
}

}  // namespace
}  // namespace kestrin
