// The setup program started with /S: installing or uninstalling with no window and no message,
// every question taking its default (a licence counts as accepted). What happens goes to the log
// (/LOG=); the result is the exit code.
#pragma once

#include "helpers/setup_switches.h"

namespace kestrin {

int RunSilent(const SetupSwitches& switches);

}  // namespace kestrin
