/*
 * Finds the prefix's folders, reads and writes its files and registry, packs products and runs
 * programs to their end for the end-to-end tests. Registry helpers called without a view all take
 * the one RegistryViewOf gives for RegistryView, so what one writes another finds. WriteSources
 * turns texts into files and the source list that Pack needs; Run and RunCommand both end in
 * RunToEnd. SetUp has to come before these runs, since it fills stub_ and product_ and empties the
 * work folder.
 */
#include "tests/e2e/e2e_fixture.h"

#include <shlobj.h>

#include <cstdlib>

#include "helpers/system_locations.h"
#include "package/wide_text.h"
#include "platform/forms.h"
#include "platform/registry_ini.h"
#include "tests/support/file_bytes.h"

namespace kestrin::e2e {

namespace {

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string WithBackslash(std::string path) { return path.empty() || path.back() == '\\' ? path : path + '\\'; }

std::string SharedUninstaller() { return WithBackslash(GetWindowsDir()) + "kestrun.exe"; }

std::string ProgramsFolder(bool perUser) {
  const std::string startMenu = GetCommonStartMenu(InstallScope{perUser}).value;
  return WithBackslash(startMenu) + "Programs\\";
}

std::string DesktopLink(const std::string& name) { return WithBackslash(GetDesktopFolder().value) + name + ".lnk"; }

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

int PrefixDpi() {
  const char* value = std::getenv("KESTRIN_E2E_DPI");
  // A variable that is set but empty counts as not given.
  return value != nullptr && *value != '\0' ? std::atoi(value) : 96;
}

// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string ReadText(const fs::path& path) {
  const std::vector<uint8_t> bytes = test::ReadAll(path);
  return {bytes.begin(), bytes.end()};
}

void WriteText(const fs::path& path, const std::string& text) { test::WriteAll(path, Bytes(text)); }

// ---------------------------------------------------------------------------------------------

std::string RegistryText(HKEY root, REGSAM view, const std::string& key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, Widen(key).c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return "";
  wchar_t data[1024] = {};
  // One element is held back from the size, so the zeroed last one still ends a value stored
  // without its terminator: 2048 - 2 = 2046 bytes. A longer value fails the query and reads as "".
  DWORD size = sizeof data - sizeof data[0];
  const bool read = RegQueryValueExW(opened, Widen(name).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                                     &size) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return read ? Narrow(data) : "";
}

std::string RegistryText(HKEY root, const std::string& key, const char* name) {
  return RegistryText(root, RegistryViewOf(root, RegistryView), key, name);
}

bool KeyExists(HKEY root, REGSAM view, const std::string& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, Widen(key).c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

bool KeyExists(HKEY root, const std::string& key) { return KeyExists(root, RegistryViewOf(root, RegistryView), key); }

void WriteRegistryText(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
  HKEY opened = nullptr;
  // A failed ASSERT leaves only this function; the calling test runs on unless it checks for the
  // failure itself.
  ASSERT_EQ(RegCreateKeyExW(root, Widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE | RegistryViewOf(root, RegistryView), nullptr,
                            &opened, nullptr),
            ERROR_SUCCESS)
      << key;
  const WideText text(value);
  // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  const LONG written = RegSetValueExW(opened, Widen(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(wchar_t)));
  // Closed before the assertion, which would return and leave the key open.
  RegCloseKey(opened);
  ASSERT_EQ(written, ERROR_SUCCESS) << key << "\\" << name;
}

void DeleteKeyTree(HKEY root, REGSAM view, const std::string& key) {
  // The key must contain a backslash: for "A\B\C" the parent opened is "A\B" and the child deleted
  // with its subkeys is "C".
  const std::size_t cut = key.rfind('\\');
  HKEY parent = nullptr;
  if (RegOpenKeyExW(root, Widen(key.substr(0, cut)).c_str(), 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS)
    return;
  RegDeleteTreeW(parent, Widen(key.substr(cut + 1)).c_str());
  RegCloseKey(parent);
}

std::string PendingRenames() {
  HKEY key = nullptr;
  std::string text;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return text;
  DWORD size = 0;
  // The first query passes no buffer and only learns the size in bytes; the second fills the text
  // resized to it.
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    text.resize(size);
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
    for (char& c : text)
      if (c == '\0') c = '|';
  }
  RegCloseKey(key);
  return text;
}

void ClearPendingRenames() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, "PendingFileRenameOperations");
  RegCloseKey(key);
}

// The name must not be empty: ProgramsFolder() + "" is the whole Programs folder, and remove_all
// would take everything in it.
void RemoveRecordAndShortcuts(const std::string& name, const std::string& mainExe) {
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstall + name);
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kAppPaths + mainExe);
  std::error_code ignored;
  fs::remove_all(ProgramsFolder() + name, ignored);
  DeleteFileA(DesktopLink(name).c_str());
}

// A share mode of 0 refuses other opens while the handle lives. The open itself can fail, for a
// missing file or one already in use, so callers check Holds().
Held::Held(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}

void Held::Release() {
  if (Holds()) CloseHandle(handle_);
  // Resetting the handle lets the destructor call Release() again after an explicit one without
  // closing twice.
  handle_ = INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------------------------------------

std::vector<PackageSource> WriteSources(const fs::path& folder, const FileTexts& files) {
  std::vector<PackageSource> sources;
  int k = 0;
  for (const auto& [path, content] : files) {
    // Numbered names keep files of the same name in different subfolders apart.
    const fs::path file = folder / std::to_string(k++);
    WriteText(file, content);
    const std::size_t cut = path.rfind('\\');
    // "docs\manual.txt" becomes the name "manual.txt" and the subfolder "\docs"; a path without a
    // backslash gets the subfolder "".
    sources.push_back({cut == std::string::npos ? path : path.substr(cut + 1),
                       cut == std::string::npos ? "" : "\\" + path.substr(0, cut), file});
  }
  return sources;
}

std::string Pack(const fs::path& output, const std::vector<uint8_t>& stub, const PackageSettings& settings,
                 const std::vector<PackageSource>& sources, PackageOptions options) {
  // The options came by value, so the caller's own keep their thread count.
  options.Threads = 1;
  WritePackage(output, stub, settings, sources, options);
  return output.string();
}

// ---------------------------------------------------------------------------------------------

HFONT WizardFont(HWND control, int dpi) {
  bool bold = false;
  for (const char* title : {"welcometitle", "licensetitle", "passwordtitle", "destinationtitle", "installingtitle",
                            "finishtitle", "uninstallfinishtitle"})
    bold = bold || GetDlgCtrlID(control) == ControlId(title);
  // A negative height asks for the height of the characters, not of the line: -11 at 96 DPI, -17
  // at 144 (16.5 rounded up). The caller owns the font and must delete it.
  return CreateFontW(-MulDiv(11, dpi, 96), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     dpi == 96 ? L"MS Sans Serif" : L"Microsoft Sans Serif");
}

RECT TextExtent(HWND control, int dpi, bool wrap, int width) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(std::size_t(length) + 1, L'\0');
  // Cut to the count really copied, which drops the terminator and may be less than the length
  // announced.
  text.resize(std::size_t(GetWindowTextW(control, text.data(), length + 1)));
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  // A label shows an ampersand as it is; a button takes it for the mnemonic's underline.
  const UINT prefix = std::wstring(className) == L"Static" ? DT_NOPREFIX : 0;
  HFONT font = WizardFont(control, dpi);
  HDC dc = CreateCompatibleDC(nullptr);  // the screen's; a DC of the wizard's window is not ours to take
  HGDIOBJ old = SelectObject(dc, font);
  // With wrapping, DrawTextW keeps this width and grows the bottom, but widens the right edge for
  // a single word that does not fit; callers can thus see an overflow by comparing right with the
  // width.
  RECT extent = {0, 0, wrap ? width : 0, 0};
  DrawTextW(dc, text.c_str(), int(text.size()), &extent,
            DT_CALCRECT | DT_EXPANDTABS | prefix | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  // The font must leave the DC before it is deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return extent;
}

// ---------------------------------------------------------------------------------------------

void E2eFixture::SetUp() {
  stub_ = FromUnix("KESTRIN_SETUP_EXE");
  product_ = FromUnix("KESTRIN_E2E_PRODUCT");
  ASSERT_TRUE(fs::exists(stub_)) << stub_;
  if (!product_.empty()) {
    ASSERT_TRUE(fs::exists(product_)) << product_;
  }
  // A program of the test before that is still ending may hold a file of the work folder a moment.
  ASSERT_TRUE(WaitFor([this] {
    // Cleaning is repeated on every try, since a file held at the first one may be free at the
    // next.
    Clean();
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    // Only the folder's absence counts; errors of the removal just lead to another try.
    return !fs::exists(work_);
  })) << work_ << ": the folder of the test before stays";
  fs::create_directories(work_);
}

DWORD E2eFixture::RunToEnd(Process& process) const {
  // EXPECT, not ASSERT: the function must still return an exit code after a failure.
  EXPECT_TRUE(process.Started()) << process.Command();
  EXPECT_TRUE(process.WaitExit(runMs_)) << process.Command() << ": still running";
  return process.ExitCode();
}

DWORD E2eFixture::Run(const std::string& program, const std::string& arguments) const {
  Process process(program, arguments);
  return RunToEnd(process);
}

DWORD E2eFixture::RunCommand(const std::string& commandLine) const {
  // Braces keep this a variable; with parentheses it would declare a function.
  Process process{CommandLine{commandLine}};
  return RunToEnd(process);
}

}  // namespace kestrin::e2e
