// The setup program's command line: "-ui <main exe>" as the first two arguments for uninstalling
// (after "-raised", which a run with administrator rights that the program started has first),
// and the switches for unattended use, in any order and any letter case:
//   /S               silent: no window, no message; every question takes its default
//   /D=<folder>      the destination; the last argument, taken to the end of the command line as
//                    it stands (blanks included, never quoted). An argument quoted as a whole,
//                    "/D=<folder>" (PowerShell quotes a value with blanks so), is read as Windows
//                    splits it and need not be last.
//   /DIR="<folder>"  the destination, quoted where it holds blanks
//   /LOG=<file>      a UTF-8 log of the run
//   /PASSWORDFILE=<file>  the password of an encrypted package, read from the file (never a value
//                    on the command line, where process lists and logs would show it)
//   /PRODUCT=<name>  with -ui: the product to uninstall, which the record must be of
//   /? or /HELP      the list of switches
//   /LANG=<code>     the language the setup speaks ("de", "pt-BR"), instead of the user's own
//   /ALLUSERS        install for all users (a package whose scope is "ask"; "machine" allows it)
//   /CURRENTUSER     install for the current user alone ("ask"; "user" allows it); with -ui: the
//                    installation record is the current user's
//   /X64             with -ui: the installation record is in the 64-bit registry view (an x64
//                    product's; its uninstall command carries the switch). Installing ignores it:
//                    the package says the product's architecture.
//   /ALLOWDOWNGRADE  silent: an older version may replace the newer one installed
//   /CLOSEAPPLICATIONS  silent: applications that hold files to be replaced or removed are closed
// An argument that begins with '/' and is none of these is an error. Installing, other arguments
// are ignored, as before switches existed; uninstalling, they are an error too (every uninstall
// command any version wrote holds only "-ui", the main program and switches). Portable text
// handling.
#pragma once

#include <string>
#include <vector>

namespace kestrin {

struct SetupSwitches {
  bool uninstall = false;  // the first argument is exactly "-ui"
  std::string mainExe;     // the argument after "-ui"
  bool silent = false;
  bool help = false;
  bool hasFolder = false;
  std::string folder;
  std::string logFile;
  std::string passwordFile;
  std::string product;
  std::string error;  // why the command line is refused; "" when it is fine
  std::string language;  // /LANG=: a language code, "" when not given
  bool x64 = false;      // /X64
  bool allUsers = false;
  bool currentUser = false;
  bool raised = false;  // the first argument is kRaisedMarker
  bool allowDowngrade = false;
  bool closeApplications = false;
};

// Put first by a run that starts the program again with administrator rights, so that the new run
// never does so itself.
inline constexpr char kRaisedMarker[] = "-raised";

// Longest value a switch may carry.
inline constexpr std::size_t kMaxSwitchValue = 259;

// arguments: the program's arguments after its own name, split as Windows splits them;
// commandLine: the whole command line as the program got it, which /D= reads.
SetupSwitches ParseSetupSwitches(const std::vector<std::string>& arguments, const std::string& commandLine);

// The text that lists the switches, for /? and for a refused command line.
std::string SetupSwitchesHelp();

}  // namespace kestrin
