// Drives a running setup.exe from outside, the way a user would: finds its windows, reads each
// control's text, position, size, enabled and visible state, clicks buttons, types text, presses
// keys and answers message boxes. Controls are found by name: the wizard gives each control the
// window identifier ControlId(name). Every wait is bounded, and only by how long a loaded machine
// may take: each returns as soon as what it waits for is there. A message sent to the wizard is
// delivered even while its window is busy (a window Windows calls hung after five seconds without
// reading its messages, which a loaded machine makes of any window): it waits for the window.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace kestrin::e2e {

constexpr int kWaitMs = 60000;

// Polls test until it holds or timeoutMs pass; returns its last result.
bool WaitFor(const std::function<bool()>& test, int timeoutMs = kWaitMs);

// A whole command line, started as Windows starts a recorded command: the program is its first
// (possibly quoted) word.
struct CommandLine {
  std::string text;
};

// A program started for a test; ended by force when the test leaves it running.
class Process {
 public:
  Process(const std::string& exe, const std::string& arguments = "");
  explicit Process(const CommandLine& commandLine);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
  bool Started() const { return info_.hProcess != nullptr; }
  DWORD Id() const { return info_.dwProcessId; }
  const std::string& Command() const { return command_; }  // the command line it was started with
  // True when the program ended within timeoutMs.
  bool WaitExit(int timeoutMs = kWaitMs);
  bool Running() const;
  DWORD ExitCode() const;  // STILL_ACTIVE while it runs

 private:
  void Start(const char* exe, std::string commandLine);
  std::string command_;
  PROCESS_INFORMATION info_{};
};

struct ControlInfo {
  bool found = false;
  std::string text;
  int left = 0, top = 0, width = 0, height = 0;  // in the parent's client area
  bool enabled = false;
  bool visible = false;  // on screen: the control and all its parents are visible
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
};

// A top-level window of the program under test.
class Window {
 public:
  Window() = default;
  explicit Window(HWND handle) : handle_(handle) {}
  explicit operator bool() const { return handle_ != nullptr && IsWindow(handle_); }
  HWND Handle() const { return handle_; }
  std::string Caption() const;
  bool Visible() const { return IsWindowVisible(handle_) != FALSE; }

  HWND Find(const std::string& name) const;  // a control by name, among all descendants
  ControlInfo Control(const std::string& name) const;
  std::string Text(const std::string& name) const { return Control(name).text; }
  bool Checked(const std::string& name) const;
  int Position(const std::string& progressBar) const;

  void Click(const std::string& name) const;  // posts BM_CLICK
  void Press(const std::string& name) const;  // sends BM_CLICK: returns when the click's handler has run
  // Waits until the control is on screen; false when it is not within timeoutMs.
  bool WaitShown(const std::string& name, int timeoutMs = kWaitMs) const;
  void SetText(const std::string& name, const std::string& text) const;
  void Key(const std::string& name, WORD key) const;  // posts a key press to the control

 private:
  HWND handle_ = nullptr;
};

// The visible top-level window of process pid of our own window class whose caption passes test.
Window FindForm(DWORD pid, const std::function<bool(const std::string&)>& test, int timeoutMs = kWaitMs);
// The wizard's main window ("... Installer - Kestrin") and the folder chooser ("Select Folder").
Window FindWizard(DWORD pid, int timeoutMs = kWaitMs);
Window FindFolderChooser(DWORD pid, int timeoutMs = kWaitMs);

struct MessageBoxInfo {
  HWND window = nullptr;
  std::string caption;
  std::string text;
};
std::optional<MessageBoxInfo> WaitMessageBox(DWORD pid, int timeoutMs = kWaitMs);
// Clicks the box's button IDYES, IDNO or IDOK and waits until the box is gone.
bool Answer(const MessageBoxInfo& box, int button);

// A top-level window of any process whose caption contains part (e.g. an editor opened by the
// wizard), or null after timeoutMs.
HWND WaitWindowCaptionContaining(const std::string& part, int timeoutMs = kWaitMs);

// Saves the screen, cut to window's rectangle when one is given, as <name>.png in the folder
// KESTRIN_SCREENSHOTS names (a Unix path; nothing is done without it), with ImageMagick's import
// on the X display the test runs on. Returns true when the file was written.
bool Screenshot(const std::string& name, HWND window = nullptr);

// A path as Windows sees it: a Unix path on Wine's Z: drive, slashes turned to backslashes.
std::string WindowsPath(const std::string& path);
// The path the environment variable holds, as WindowsPath gives it; "" when the variable is not set.
std::string FromUnix(const char* variable);

}  // namespace kestrin::e2e
