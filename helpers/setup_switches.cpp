#include "helpers/setup_switches.h"

#include "helpers/paths.h"
#include "package/ui_texts.h"

namespace kestrin {

namespace {

// Where argument `index` (counted after the program's name) begins in the command line, as Windows
// splits it (CommandLineToArgvW), or npos: the name runs to its closing quote, or else to the
// first blank; the other arguments are separated by blanks outside quotes, and a quote counts
// only after an even number of backslashes.
std::size_t ArgumentStart(const std::string& line, std::size_t index) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
    i = i == std::string::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  bool quoted = false, inside = false;
  std::size_t backslashes = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      inside = false;
      backslashes = 0;
      continue;
    }
    if (!inside && index-- == 0) return i;
    inside = true;
    if (c == '"' && backslashes % 2 == 0) quoted = !quoted;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return std::string::npos;
}

}  // namespace

SetupSwitches ParseSetupSwitches(const std::vector<std::string>& arguments, const std::string& commandLine) {
  SetupSwitches switches;
  // A run started again with administrator rights comes first; the rest is as it was.
  std::size_t first = !arguments.empty() && arguments[0] == kRaisedMarker;
  switches.raised = first == 1;
  if (arguments.size() > first && arguments[first] == "-ui") {
    switches.uninstall = true;
    // The main program, also when it is given as "" (which names no record).
    const bool named = arguments.size() > first + 1 && arguments[first + 1].rfind('/', 0) != 0;
    if (named) switches.mainExe = arguments[first + 1];
    first += named ? 2 : 1;
  }
  auto value = [&](const std::string& argument, std::size_t nameLength, std::string& into) {
    into = argument.substr(nameLength);
    if (into.empty()) switches.error = "The switch " + argument + " needs a value.";
    if (into.size() > kMaxSwitchValue) switches.error = "The value of " + argument.substr(0, nameLength) + " is too long.";
  };
  for (std::size_t i = first; i < arguments.size() && switches.error.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.rfind('/', 0) != 0) {
      // Not a switch. Installing passes it over, as before switches existed. An uninstall command
      // holds nothing else that any version wrote into one (the main program, the switches, a
      // raised run's marker), so a word of another version's, or a typing error, is refused
      // rather than taken to mean nothing.
      if (switches.uninstall && argument != kRaisedMarker) switches.error = "Unknown argument: " + argument;
      continue;
    }
    const std::string upper = UpperAscii(argument);
    if (upper == "/S") {
      switches.silent = true;
    } else if (upper == "/?" || upper == "/HELP") {
      switches.help = true;
    } else if (upper == "/X64") {
      switches.x64 = true;
    } else if (upper == "/ALLUSERS") {
      switches.allUsers = true;
    } else if (upper == "/CURRENTUSER") {
      switches.currentUser = true;
    } else if (upper.rfind("/LOG=", 0) == 0) {
      value(argument, 5, switches.logFile);
    } else if (upper.rfind("/PASSWORDFILE=", 0) == 0) {
      value(argument, 14, switches.passwordFile);
    } else if (upper.rfind("/PRODUCT=", 0) == 0) {
      value(argument, 9, switches.product);
    } else if (upper.rfind("/DIR=", 0) == 0) {
      switches.hasFolder = true;
      value(argument, 5, switches.folder);
    } else if (upper.rfind("/D=", 0) == 0) {
      switches.hasFolder = true;
      const std::size_t start = ArgumentStart(commandLine, i);
      if (start != std::string::npos && UpperAscii(commandLine.substr(start, 3)) == "/D=") {
        // NSIS's form: the rest of the command line is the folder, blanks and all.
        std::string folder = commandLine.substr(start);
        while (folder.back() == ' ' || folder.back() == '\t') folder.pop_back();
        value(folder, 3, switches.folder);
        break;
      }
      // The argument is quoted as a whole ("/D=C:\Program Files\App", as PowerShell passes a
      // value with blanks): the folder is what Windows' split made of it.
      value(argument, 3, switches.folder);
    } else if (upper.rfind("/LANG=", 0) == 0) {
      value(argument, 6, switches.language);
    } else if (upper == "/ALLOWDOWNGRADE") {
      switches.allowDowngrade = true;
    } else if (upper == "/CLOSEAPPLICATIONS") {
      switches.closeApplications = true;
    } else {
      switches.error = "Unknown switch: " + argument;
    }
  }
  if (switches.allUsers && switches.currentUser) switches.error = "Give either /ALLUSERS or /CURRENTUSER.";
  return switches;
}

std::string SetupSwitchesHelp() { return UiText(switches_help); }

}  // namespace kestrin
