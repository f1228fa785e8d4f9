/*
 * Drives another process's windows the way a user would, so that tests can check a program from
 * outside. A program is started and owned by a Process, whose id then leads to its visible
 * top-level windows; controls inside them are looked up afresh by name on each call, so no control
 * handle goes stale between steps. Text and state are read by messages with a timeout, while
 * actions that may open a dialog are posted. Since the other process runs on its own, waiting is
 * done by polling a condition through WaitFor. Screenshots and path helpers cross between Windows
 * and Unix paths.
 */
#include "tests/e2e/wizard_driver.h"

#include <commctrl.h>

#include <cstdlib>
#include <vector>

#include "package/wide_text.h"
#include "platform/forms.h"

namespace kestrin::e2e {

namespace {

constexpr UINT kSendTimeoutMs = kWaitMs;
// How long a program started is given to show its first window before the test looks for it
// itself (a run without a window never shows one).
constexpr DWORD kStartIdleMs = 20000;

// The driver sees the wizard's windows in real pixels: a program that is not DPI-aware would be
// given positions and sizes scaled back to 96 DPI.
const bool kDpiAware = SetProcessDPIAware() != FALSE;

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The text through WM_GETTEXT, which the system carries across processes: in UTF-16, given back
// as UTF-8, so that every character comes through whatever the system's code page.
std::string TextOf(HWND window) {
  // WM_GETTEXTLENGTH leaves out the terminating null, hence the extra character in the buffer. A
  // window that does not answer in time reads as empty text.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &length)) return "";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()), SMTO_NORMAL,
                           kSendTimeoutMs, &copied))
    return "";
  // WM_GETTEXT returns the characters copied without the null, so this cuts off the terminator and
  // any surplus if the text became shorter between the two messages.
  text.resize(copied);
  return Narrow(text);
}

struct TopWindowSearch {
  DWORD pid;
  std::vector<HWND> found;
};

// Returns TRUE even after a match, since FALSE would end EnumWindows and a process may have
// several windows, such as a form and a message box over it.
BOOL CALLBACK CollectTopWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TopWindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->pid && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> TopWindowsOf(DWORD pid) {
  TopWindowSearch search{pid, {}};
  EnumWindows(CollectTopWindow, LPARAM(&search));
  return search.found;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

// EnumChildWindows also descends into children of children, so controls nested in a page are found
// as well as the page itself.
std::vector<HWND> DescendantsOf(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, CollectChild, LPARAM(&found));
  return found;
}

struct CaptionSearch {
  const std::string* part;
  HWND found;
};

// The caption as the system keeps it, read without a message: the windows searched are any
// program's, and one that does not answer must not hold the search up.
std::string CaptionOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return Narrow(text);
}

// Stops the enumeration at the first match by returning FALSE; found stays null if no visible
// window matches.
BOOL CALLBACK FindCaption(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<CaptionSearch*>(context);
  if (IsWindowVisible(window) && CaptionOf(window).find(*search->part) != std::string::npos) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Wine maps drive Z: to the Unix root: "/tmp/a.png" becomes "Z:\tmp\a.png". The path must be
// absolute.
std::string UnixToWindows(const std::string& path) {
  std::string result = "Z:" + path;
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

}  // namespace

// Runs the test at least once, even with a timeout of 0, and once more after the deadline, so a
// condition met during the last sleep still counts.
bool WaitFor(const std::function<bool()>& test, int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (test()) return true;
    // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
    // gives 32 ms.
    if (int(GetTickCount() - start) >= timeoutMs) return test();
    Sleep(50);
  }
}

// ---------------------------------------------------------------------------------------------

Process::Process(const std::string& exe, const std::string& arguments) {
  Start(exe.c_str(), "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments));
}

Process::Process(const CommandLine& commandLine) { Start(nullptr, commandLine.text); }

// A failed start throws nothing: info_ is zeroed, and the other methods take the null process
// handle as "not started".
void Process::Start(const char* exe, std::string commandLine) {
  command_ = commandLine;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // CreateProcessW may write into its command line, so it needs a modifiable buffer of its own.
  WideText line(commandLine);
  if (!CreateProcessW(exe != nullptr ? Widen(exe).c_str() : nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info_))
    info_ = {};
  else
    WaitForInputIdle(info_.hProcess, kStartIdleMs);
}

// A test that ends early must not leave its program running into the next one, so a live process
// is killed with code 99 and waited for before its handles are closed.
Process::~Process() {
  if (info_.hProcess == nullptr) return;
  if (Running()) {
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, kWaitMs);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

bool Process::WaitExit(int timeoutMs) {
  return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, DWORD(timeoutMs)) == WAIT_OBJECT_0;
}

// Gives STILL_ACTIVE (259) for a process that is still running or never started, so WaitExit has
// to succeed first.
DWORD Process::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (info_.hProcess != nullptr) GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

bool Process::Running() const {
  return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

// ---------------------------------------------------------------------------------------------

std::string Window::Caption() const { return TextOf(handle_); }

HWND Window::Find(const std::string& name) const {
  const int id = ControlId(name.c_str());
  for (HWND child : DescendantsOf(handle_))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

// A missing control gives a default ControlInfo with found not set, so callers can poll for one
// that does not exist yet.
ControlInfo Window::Control(const std::string& name) const {
  ControlInfo info;
  HWND control = Find(name);
  if (control == nullptr) return info;
  info.found = true;
  info.text = TextOf(control);
  RECT rect;
  GetWindowRect(control, &rect);
  // Turns both corners from screen coordinates into those of the control's direct parent, which
  // may be a page and not the form.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  info.left = rect.left;
  info.top = rect.top;
  info.width = rect.right - rect.left;
  info.height = rect.bottom - rect.top;
  info.enabled = IsWindowEnabled(control) != FALSE;
  info.visible = IsWindowVisible(control) != FALSE;
  return info;
}

bool Window::Checked(const std::string& name) const {
  DWORD_PTR state = 0;
  // On a timeout state keeps its 0, which reads as unchecked.
  SendMessageTimeoutA(Find(name), BM_GETCHECK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &state);
  return state == BST_CHECKED;
}

int Window::Position(const std::string& progressBar) const {
  DWORD_PTR position = 0;
  SendMessageTimeoutA(Find(progressBar), PBM_GETPOS, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &position);
  return int(position);
}

// Posted, not sent: a click that opens a modal box would not return until the box is closed, and
// the test is the one that has to answer it.
void Window::Click(const std::string& name) const { PostMessageA(Find(name), BM_CLICK, 0, 0); }

// Unlike Click, returns after the click was handled, so its effects can be checked at once. With a
// button that opens a modal box it would block until the timeout.
void Window::Press(const std::string& name) const {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(Find(name), BM_CLICK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result);
}

bool Window::WaitShown(const std::string& name, int timeoutMs) const {
  return WaitFor([&] { return Control(name).visible; }, timeoutMs);
}

void Window::SetText(const std::string& name, const std::string& text) const {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(Find(name), WM_SETTEXT, 0, LPARAM(Widen(text).c_str()), SMTO_NORMAL, kSendTimeoutMs,
                      &result);
}

void Window::Key(const std::string& name, WORD key) const {
  HWND control = Find(name);
  PostMessageA(control, WM_KEYDOWN, key, 1);
  // Bits 30 and 31 mark a key that was down and is now released; the low 1 is the repeat count.
  PostMessageA(control, WM_KEYUP, key, LPARAM(0xC0000001));
}

// ---------------------------------------------------------------------------------------------

Window FindForm(DWORD pid, const std::function<bool(const std::string&)>& test, int timeoutMs) {
  // Stays null if the time runs out, so callers must test the returned Window before using it.
  HWND found = nullptr;
  WaitFor(
      [&] {
        for (HWND window : TopWindowsOf(pid)) {
          if (ClassOf(window) == "KestrinWindow" && test(TextOf(window))) {
            found = window;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return Window(found);
}

Window FindWizard(DWORD pid, int timeoutMs) {
  return FindForm(
      pid,
      [](const std::string& caption) {
        const std::string end = " - Kestrin";
        // The size check keeps the subtraction from wrapping on short captions. "Setup - Kestrin"
        // has 15 characters and the ending 10, so the comparison starts at 5.
        return caption.size() >= end.size() && caption.compare(caption.size() - end.size(), end.size(), end) == 0;
      },
      timeoutMs);
}

Window FindFolderChooser(DWORD pid, int timeoutMs) {
  return FindForm(pid, [](const std::string& caption) { return caption == "Select Folder"; }, timeoutMs);
}

std::optional<MessageBoxInfo> WaitMessageBox(DWORD pid, int timeoutMs) {
  std::optional<MessageBoxInfo> box;
  WaitFor(
      [&] {
        for (HWND window : TopWindowsOf(pid)) {
          // #32770 is the system's dialog class, which message boxes use.
          if (ClassOf(window) != "#32770") continue;
          MessageBoxInfo info{window, TextOf(window), ""};
          for (HWND child : DescendantsOf(window)) {
            // Takes the first Static that has text; a box's icon is a Static too, but without any.
            if (ClassOf(child) == "Static" && info.text.empty()) info.text = TextOf(child);
          }
          box = info;
          return true;
        }
        return false;
      },
      timeoutMs);
  return box;
}

// Waits until the box is gone, so that a following WaitMessageBox finds the next box and not this
// one again. Returns false if the box has no such button.
bool Answer(const MessageBoxInfo& box, int button) {
  HWND control = GetDlgItem(box.window, button);
  if (control == nullptr) return false;
  PostMessageA(control, BM_CLICK, 0, 0);
  return WaitFor([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); });
}

HWND WaitWindowCaptionContaining(const std::string& part, int timeoutMs) {
  CaptionSearch search{&part, nullptr};
  WaitFor(
      [&] {
        EnumWindows(FindCaption, LPARAM(&search));
        return search.found != nullptr;
      },
      timeoutMs);
  return search.found;
}

bool Screenshot(const std::string& name, HWND window) {
  const char* folder = std::getenv("KESTRIN_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return false;
  const std::string file = std::string(folder) + "/" + name + ".png";
  std::string crop;
  RECT rect;
  if (window != nullptr && GetWindowRect(window, &rect)) {
    // A window from (100, 50) to (500, 350) gives "-crop 400x300+100+50"; +repage drops the offset
    // from the saved image.
    crop = " -crop " + std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top) + "+" +
           std::to_string(rect.left) + "+" + std::to_string(rect.top) + " +repage";
  }
  // Wine starts Unix programs too; it gives no handle to wait on, so the file appears by renaming.
  DeleteFileA(UnixToWindows(file).c_str());
  // The mv runs only if import succeeded, so the final name never shows a half-written picture.
  std::string command = "/bin/sh -c \"import -window root" + crop + " '" + file + ".part.png' && mv '" + file +
                        ".part.png' '" + file + "'\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  const std::string windowsPath = UnixToWindows(file);
  return WaitFor([&] { return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

std::string WindowsPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return UnixToWindows(path);
  std::string windows = path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::string FromUnix(const char* variable) {
  const char* value = std::getenv(variable);
  return WindowsPath(value != nullptr ? value : "");
}

}  // namespace kestrin::e2e
