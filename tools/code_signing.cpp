/*
 * Finds osslsigncode on PATH and runs it to replace a file by its signed copy. SignFile turns the
 * options into an argument vector, has RunProgram start the tool and collect its output and exit
 * status, and renames the copy over the file only when the status is 0 and the copy exists.
 * RunProgram has a Windows and a POSIX form: both throw BuildError when the program cannot be
 * started and otherwise report how it ended. Messages trims the output for the error text.
 */
#include "tools/code_signing.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <system_error>
#include <vector>

#include "tools/ansi_text.h"
#include "tools/package_writer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// No POSIX header has to declare environ, so it is declared here; posix_spawn takes it to give the
// child this process's environment.
extern char** environ;
#endif

namespace kestrin {

namespace fs = std::filesystem;

namespace {

using Argument = fs::path::string_type;  // the system's own string type

struct ProgramResult {
  int Status = -1;     // the exit status; -1 when the program was ended by a signal
  std::string Output;  // standard output and standard error together
};

#ifdef _WIN32

// One argument quoted so that the C runtime's parser (CommandLineToArgvW) gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    for (; it != argument.end() && *it == L'\\'; ++it) ++backslashes;
    if (it == argument.end()) {
      quoted.append(backslashes * 2, L'\\');  // they stand before the closing quote
      break;
    }
    if (*it == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\').push_back(L'"');
    } else {
      quoted.append(backslashes, L'\\').push_back(*it);
    }
  }
  return quoted + L'"';
}

ProgramResult RunProgram(const fs::path& program, const std::vector<Argument>& arguments) {
  std::wstring commandLine = QuoteArgument(program.native());
  for (const auto& argument : arguments) commandLine += L' ' + QuoteArgument(argument);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw BuildError("cannot start " + PathToUtf8(program));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &startup, &process);
  // This process's writing end has to be closed before reading: while it is open, ReadFile would
  // never see the end of the output.
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(readEnd);
    throw BuildError("cannot start " + PathToUtf8(program));
  }
  ProgramResult result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) result.Output.append(buffer, got);
  CloseHandle(readEnd);
  // The wait comes after the pipe is drained, since a child blocked on a full pipe would never
  // end.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  result.Status = int(status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

#else

ProgramResult RunProgram(const fs::path& program, const std::vector<Argument>& arguments) {
  // argv borrows the strings of program and arguments, which outlive the spawn call; the list must
  // end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The pipe's own ends are closed in the child; it gets only the copies on 1 and 2.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw BuildError("cannot start " + PathToUtf8(program));
  for (int end : pipeEnds) fcntl(end, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  pid_t child = 0;
  // posix_spawn returns the error number itself instead of setting errno.
  int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    throw BuildError("cannot start " + PathToUtf8(program) + ": " + std::generic_category().message(error));
  }
  ProgramResult result;
  char buffer[4096];
  // Zero is the end of the output, reached once the child's copies of the writing end are closed;
  // a read interrupted by a signal is tried again.
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) result.Output.append(buffer, std::size_t(got));
    else if (errno != EINTR) break;
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#endif

Argument FromUtf8(const std::string& text) { return PathFromUtf8(text).native(); }

// osslsigncode's messages without OpenSSL's error queue ("40D07D43557F0000:error:..."), which
// repeats them in library terms; all of it when nothing else is left.
std::string Messages(const std::string& output) {
  static const std::regex errorQueue("^[0-9A-Fa-f]+:error:");
  std::istringstream lines(output);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !std::regex_search(line, errorQueue)) kept += "\n  " + line;
  }
  return kept.empty() ? "\n" + output : kept;
}

}  // namespace

fs::path FindOsslsigncode() {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(L"PATH");
  const fs::path name = L"osslsigncode.exe";
  const wchar_t separator = L';';
#else
  const char* value = std::getenv("PATH");
  const fs::path name = "osslsigncode";
  const char separator = ':';
#endif
  Argument folders = value ? value : Argument();
  // An unset PATH is searched as an empty one. For "/a::/b" the parts are "/a", "" and "/b": the
  // last find gives npos, which min turns into the length 6, and start becomes 7, which ends the
  // loop.
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = std::min(folders.find(separator, start), folders.size());
    fs::path folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    fs::path candidate = folder / name;
    std::error_code error;
    if (!fs::is_regular_file(candidate, error)) continue;
#ifndef _WIN32
    // A file without execute permission does not end the search; a later folder may hold a usable
    // one.
    if (access(candidate.c_str(), X_OK) != 0) continue;
#endif
    return candidate;
  }
  throw SigningSetupError("signing needs osslsigncode, which was not found in the folders of PATH");
}

void SignFile(const fs::path& tool, const SigningOptions& options, const fs::path& file) {
  fs::path signedCopy = file;
  // The suffix extends the name itself, setup.exe to setup.exe.signed, so the copy lies in the
  // same folder and the rename below stays on one file system.
  signedCopy += ".signed";
  std::vector<Argument> arguments = {FromUtf8("sign"), FromUtf8("-h"), FromUtf8("sha256")};
  auto add = [&](const char* option, const Argument& value) {
    arguments.push_back(FromUtf8(option));
    arguments.push_back(value);
  };
  // A bundle takes precedence: with Pkcs12 set, Certificate and Key are not looked at.
  if (!options.Pkcs12.empty()) {
    add("-pkcs12", options.Pkcs12.native());
  } else {
    add("-certs", options.Certificate.native());
    add("-key", options.Key.native());
  }
  if (!options.PasswordFile.empty()) add("-readpass", options.PasswordFile.native());
  if (!options.TimestampUrl.empty()) add("-ts", FromUtf8(options.TimestampUrl));
  add("-in", file.native());
  add("-out", signedCopy.native());

  std::error_code ignored;
  // A copy left by an earlier run goes first, since the check below takes an existing copy for
  // this run's result.
  fs::remove(signedCopy, ignored);
  ProgramResult result;
  try {
    result = RunProgram(tool, arguments);
  } catch (...) {
    fs::remove(signedCopy, ignored);
    throw;
  }
  // Exit status 0 is not enough: without a copy there would be nothing to rename.
  if (result.Status != 0 || !fs::is_regular_file(signedCopy, ignored)) {
    fs::remove(signedCopy, ignored);
    throw BuildError("signing failed: osslsigncode ended with status " + std::to_string(result.Status) + ":" +
                     Messages(result.Output));
  }
  std::error_code error;
  fs::rename(signedCopy, file, error);
  if (error) {
    fs::remove(signedCopy, ignored);
    throw BuildError("cannot replace " + PathToUtf8(file) + " with its signed copy: " + error.message());
  }
}

}  // namespace kestrin
