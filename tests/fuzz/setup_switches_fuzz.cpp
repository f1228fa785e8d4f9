// Setup switches fuzz target. Input: a whole command line, program name first. It is split here
// as Windows splits it (CommandLineToArgvW, by Microsoft's documented rules): the program name
// runs to its closing quote, or to the first blank; after it, arguments are separated by blanks
// and tabs outside quotes; 2n backslashes before a quote give n backslashes and the quote opens
// or closes quoting, 2n+1 give n backslashes and a literal quote; other backslashes are literal.
// A line the parser accepts holds only known switches, each value 1 to 259 bytes; an unquoted
// /D= takes the rest of the line as it stands, a /D= argument quoted as a whole is the argument.
#include <cstdint>
#include <string>
#include <vector>

#include "helpers/setup_switches.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kestrin::fuzz::Require;

struct Argument {
  std::string Text;
  std::size_t Start;  // where it begins in the line
};

std::vector<Argument> SplitAsWindows(const std::string& line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = 1;
    while (i < line.size() && line[i] != '"') ++i;
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  std::vector<Argument> arguments;
  bool quoted = false;
  while (i < line.size()) {
    if (!quoted && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
      continue;
    }
    Argument argument{"", i};
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        argument.Text.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1)
          argument.Text += '"';
        else
          quoted = !quoted;
        ++i;
      } else {
        argument.Text.append(backslashes, '\\');
        if (backslashes == 0) argument.Text += line[i++];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

std::string Upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  return text;
}

bool StartsWith(const std::string& text, const char* prefix) { return Upper(text).rfind(prefix, 0) == 0; }

void CheckValue(const std::string& value, const char* name) {
  Require(!value.empty() && value.size() <= 259,
          std::string("an accepted ") + name + " value of " + std::to_string(value.size()) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));  // a Windows command line ends at its NUL
  const std::vector<Argument> split = SplitAsWindows(line);
  std::vector<std::string> arguments;
  for (const Argument& argument : split) arguments.push_back(argument.Text);
  const kestrin::SetupSwitches s = kestrin::ParseSetupSwitches(arguments, line);
  if (!s.error.empty()) return 0;

  std::size_t first = 0;
  if (!arguments.empty() && arguments[0] == "-ui")
    first = arguments.size() > 1 && arguments[1].rfind('/', 0) != 0 ? 2 : 1;
  bool folderSeen = false;
  std::string folder;
  for (std::size_t k = first; k < split.size(); ++k) {
    const std::string& argument = split[k].Text;
    if (argument.rfind('/', 0) != 0) continue;
    const std::string upper = Upper(argument);
    const bool known = upper == "/S" || upper == "/?" || upper == "/HELP" || StartsWith(argument, "/LOG=") ||
                       StartsWith(argument, "/PASSWORDFILE=") || StartsWith(argument, "/PRODUCT=") ||
                       StartsWith(argument, "/DIR=") || StartsWith(argument, "/D=");
    Require(known, "an accepted line holds an unknown switch: " + argument);
    if (StartsWith(argument, "/DIR=")) folderSeen = true, folder = argument.substr(5);
    if (!StartsWith(argument, "/D=")) continue;
    folderSeen = true;
    if (Upper(line.substr(split[k].Start, 3)) != "/D=") {  // quoted, wholly or in part
      folder = argument.substr(3);
      continue;
    }
    folder = line.substr(split[k].Start + 3);  // the rest of the line, blanks and all
    while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
    break;
  }
  Require(s.hasFolder == folderSeen, "the destination switch is missed or invented");
  if (s.hasFolder) {
    CheckValue(s.folder, "destination");
    Require(s.folder == folder, "the destination is \"" + s.folder + "\", the line gives \"" + folder + "\"");
  }
  if (!s.logFile.empty()) CheckValue(s.logFile, "/LOG=");
  if (!s.passwordFile.empty()) CheckValue(s.passwordFile, "/PASSWORDFILE=");
  if (!s.product.empty()) CheckValue(s.product, "/PRODUCT=");
  return 0;
}
