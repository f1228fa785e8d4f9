// Whether this process may do what installing and uninstalling need: write below
// HKEY_LOCAL_MACHINE's App Paths and Uninstall keys and into the Windows folder. Asked before
// anything is written, so that a run without administrator rights stops cleanly instead of
// failing half-way. False also while the environment variable KESTRIN_TEST_NO_MACHINE_RIGHTS is
// set: the end-to-end tests' way of running without the rights under Wine. Windows only.
#pragma once

namespace kestrin {

bool HasMachineRights();

}  // namespace kestrin
