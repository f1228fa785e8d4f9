// What every end-to-end test program shares: the setup program and the sample product under test,
// named by the environment (KESTRIN_SETUP_EXE, KESTRIN_E2E_PRODUCT); a work folder of each test's
// own, emptied before it; packages packed from them with kestrin-pack's writer; runs of setup and
// the uninstaller bounded in time; and what the tests read back from disk and the registry of the
// Wine prefix they run in.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "helpers/registry_helpers.h"
#include "tests/e2e/wizard_driver.h"
#include "tools/package_writer.h"

namespace kestrin::e2e {

namespace fs = std::filesystem;

// How long one run of setup or of the uninstaller may take on a loaded machine.
constexpr int kRunMs = 120000;

// The keys of an installation record, spelt as setup.exe spells them (its log repeats them).
inline const std::string kAppPaths = kAppPathsKey;
inline const std::string kUninstall = kUninstallKey;

// ---------------------------------------------------------------------------------------------
// Places of the prefix

std::string WithBackslash(std::string path);
// The uninstaller that products installed for all users share, in the Windows folder.
std::string SharedUninstaller();
// The Programs folder of the Start menu, ending in a backslash: the all-users one, or the user's
// own for a per-user product.
std::string ProgramsFolder(bool perUser = false);
// The desktop shortcut of a product of that name.
std::string DesktopLink(const std::string& name);
// A folder of the shell's by its CSIDL; "" when there is none.
std::string ShellFolder(int csidl);
// The DPI of the prefix the test program runs in (KESTRIN_E2E_DPI), 96 when not given.
int PrefixDpi();

// ---------------------------------------------------------------------------------------------
// Files

std::vector<uint8_t> Bytes(const std::string& text);
// The file's bytes as text; "" when it cannot be read.
std::string ReadText(const fs::path& path);
// Writes text as the file's bytes, creating its folder first.
void WriteText(const fs::path& path, const std::string& text);

// ---------------------------------------------------------------------------------------------
// The registry, in a view (0, KEY_WOW64_32KEY or KEY_WOW64_64KEY), or without one in the view
// setup.exe keeps the record of an x86 product in (RegistryViewOf). Key names are UTF-8.

// The view of HKEY_LOCAL_MACHINE setup.exe keeps the record of an x86 product in; every product
// here is one.
constexpr REGSAM RegistryView = KEY_WOW64_32KEY;

// A text value; "" when the key or the value is missing.
std::string RegistryText(HKEY root, REGSAM view, const std::string& key, const char* name);
std::string RegistryText(HKEY root, const std::string& key, const char* name);
bool KeyExists(HKEY root, REGSAM view, const std::string& key);
bool KeyExists(HKEY root, const std::string& key);
// Writes a text value, creating the key.
void WriteRegistryText(HKEY root, const std::string& key, const std::string& name, const std::string& value);
// Removes the key with everything below it; a missing key is no error.
void DeleteKeyTree(HKEY root, REGSAM view, const std::string& key);

// The machine's moves for the next restart (PendingFileRenameOperations), the names joined by '|';
// "" when there are none.
std::string PendingRenames();
void ClearPendingRenames();

// Removes what an installation for all users leaves outside its folder: the record (the main
// program's App Paths key, the product's Uninstall key), the Start menu group named after the
// product and its desktop shortcut.
void RemoveRecordAndShortcuts(const std::string& name, const std::string& mainExe);

// Holds a file open as a program does that shares it with no one: it can be neither moved nor
// deleted while held.
class Held {
 public:
  explicit Held(const std::string& path);
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { Release(); }
  bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release();

 private:
  HANDLE handle_;
};

// ---------------------------------------------------------------------------------------------
// Packing

// A product's files by their path below the installed folder ("sub\name"), with their contents.
using FileTexts = std::vector<std::pair<std::string, std::string>>;

// Writes each file's content into folder (as 0, 1, 2, ...) and returns the package's sources.
std::vector<PackageSource> WriteSources(const fs::path& folder, const FileTexts& files);

// Writes stub (a setup program's bytes) with the package appended as output, packed on one thread
// (the machine is shared); returns output's path.
std::string Pack(const fs::path& output, const std::vector<uint8_t>& stub, const PackageSettings& settings,
                 const std::vector<PackageSource>& sources, PackageOptions options = {});

// ---------------------------------------------------------------------------------------------
// The wizard's text as it lays it out

// The wizard's font for control at dpi, made again in this process (a font handle does not cross
// processes): "MS Sans Serif" 11 pixels high at 96 DPI, its outline twin "Microsoft Sans Serif"
// scaled at any other; bold for the titles.
HFONT WizardFont(HWND control, int dpi);
// The text of control in the wizard's font: one line, or wrapped at width.
RECT TextExtent(HWND control, int dpi, bool wrap, int width);

// ---------------------------------------------------------------------------------------------
// The fixture

// A test with a work folder of its own, emptied (with Clean()) before it and cleaned after it, and
// the setup program (stub_) and sample product (product_) the environment names.
class E2eFixture : public ::testing::Test {
 protected:
  // work: the test's own folder; runMs: how long each run of a program may take.
  explicit E2eFixture(fs::path work, int runMs = kRunMs) : work_(std::move(work)), runMs_(runMs) {}

  void SetUp() override;
  void TearDown() override { Clean(); }
  // Removes whatever the test's runs may have left: called before and after each test.
  virtual void Clean() {}

  // Runs a program to its end: its exit code; STILL_ACTIVE, and a failure, when it did not start or
  // did not end in time.
  DWORD RunToEnd(Process& process) const;
  DWORD Run(const std::string& program, const std::string& arguments) const;
  DWORD RunCommand(const std::string& commandLine) const;

  // The setup program under test and the sample product's main program, as Windows paths; the
  // product is "" for a group the environment names none for.
  std::string stub_, product_;

 private:
  const fs::path work_;
  const int runMs_;
};

}  // namespace kestrin::e2e
