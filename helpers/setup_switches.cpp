#include "helpers/setup_switches.h"

#include "helpers/paths.h"

namespace kestrin {

namespace {

// The rest of the command line after its last " /D=" (any case), without trailing blanks.
std::string RawFolder(const std::string& commandLine) {
  const std::string upper = UpperAscii(commandLine);
  std::size_t at = upper.rfind("/D=");
  while (at != std::string::npos && at > 0 && upper[at - 1] != ' ' && upper[at - 1] != '\t')
    at = at == 0 ? std::string::npos : upper.rfind("/D=", at - 1);
  if (at == std::string::npos) return "";
  std::string folder = commandLine.substr(at + 3);
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
  return folder;
}

}  // namespace

SetupSwitches ParseSetupSwitches(const std::vector<std::string>& arguments, const std::string& commandLine) {
  SetupSwitches switches;
  std::size_t first = 0;
  if (!arguments.empty() && arguments[0] == "-ui") {
    switches.uninstall = true;
    if (arguments.size() > 1 && arguments[1].rfind('/', 0) != 0) switches.mainExe = arguments[1];
    first = switches.mainExe.empty() ? 1 : 2;
  }
  auto value = [&](const std::string& argument, std::size_t nameLength, std::string& into) {
    into = argument.substr(nameLength);
    if (into.empty()) switches.error = "The switch " + argument + " needs a value.";
    if (into.size() > kMaxSwitchValue) switches.error = "The value of " + argument.substr(0, nameLength) + " is too long.";
  };
  for (std::size_t i = first; i < arguments.size() && switches.error.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.rfind('/', 0) != 0) continue;  // not a switch
    const std::string upper = UpperAscii(argument);
    if (upper == "/S") {
      switches.silent = true;
    } else if (upper == "/?" || upper == "/HELP") {
      switches.help = true;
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
      // The rest of the command line is the folder, blanks and all.
      switches.hasFolder = true;
      value("/D=" + RawFolder(commandLine), 3, switches.folder);
      break;
    } else {
      switches.error = "Unknown switch: " + argument;
    }
  }
  return switches;
}

std::string SetupSwitchesHelp() {
  return "Switches, in any order:\r\n"
         "/S\tsilent: no window and no questions\r\n"
         "/D=<folder>\tthe destination folder; last, unquoted\r\n"
         "/DIR=\"<folder>\"\tthe destination folder\r\n"
         "/LOG=<file>\twrite a log of the run\r\n"
         "/PASSWORDFILE=<file>\tthe password of an encrypted package (or KESTRIN_PASSWORD)\r\n"
         "/?\tthis list\r\n\r\n"
         "Exit codes: 0 done, 1 cancelled, 2 failed, 3 no package or no installation record, "
         "4 bad command line, 5 not enough rights.";
}

}  // namespace kestrin
