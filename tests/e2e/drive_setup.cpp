// Walks a setup.exe through its wizard as a user would, for the main command (scripts/main.sh):
// welcome, licence (agreed), destination, installing, finish, then Finish without running the
// program. Saves a screenshot of each page in the folder KESTRIN_SCREENSHOTS names. Exit status 0
// when the finish page was reached and the setup program ended, 1 otherwise.
// Usage: e2e_drive_setup SETUP.EXE   (a Windows path, or a Unix path, which is taken as Z:)
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/e2e/wizard_driver.h"

using namespace kestrin::e2e;

namespace {

constexpr int kInstallWaitMs = 120000;

int Fail(const char* what) {
  std::fprintf(stderr, "e2e_drive_setup: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: e2e_drive_setup SETUP.EXE");
  Process setup(WindowsPath(argv[1]));
  if (!setup.Started()) return Fail("the setup program could not be started");
  Window wizard = FindWizard(setup.Id());
  if (!wizard) return Fail("no wizard window");
  std::printf("%s\n", wizard.Caption().c_str());

  Screenshot("1-welcome", wizard.Handle());
  wizard.Press("next");
  // The licence page, when the package has a licence, else the destination page: whichever comes.
  WaitFor([&] { return wizard.Control("licensepage").visible || wizard.Control("destinationpage").visible; });
  if (wizard.Control("licensepage").visible) {
    Screenshot("2-licence", wizard.Handle());
    wizard.Press("agree");
    wizard.Press("next");
  }
  if (!wizard.WaitShown("destinationpage")) return Fail("the destination page did not appear");
  std::printf("installing to %s\n", wizard.Text("installpath").c_str());
  Screenshot("3-destination", wizard.Handle());
  wizard.Press("next");
  if (wizard.Control("installingpage").visible) Screenshot("4-installing", wizard.Handle());
  if (!wizard.WaitShown("finishpage", kInstallWaitMs)) return Fail("the finish page did not appear");
  Screenshot("5-finish", wizard.Handle());
  std::printf("%s\n", wizard.Text("finishlabel").c_str());

  if (wizard.Checked("launch")) wizard.Press("launch");
  wizard.Press("finish");
  if (!setup.WaitExit()) return Fail("the setup program did not end after Finish");
  return 0;
}
