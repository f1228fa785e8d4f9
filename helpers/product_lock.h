// One setup or uninstall of a product at a time: a named mutex whose name comes from the product's
// name, taken before a run writes anything and held until its process ends. Windows only.
#pragma once

#include <string>

#include "platform/result.h"

namespace kestrin {

// Takes the mutex of the product named programName for the rest of the process. Succeeds when this
// run holds it now, also when the run that held it before ended without letting it go (it
// crashed); fails, with the message that says so, while another run holds it.
Result TakeProductLock(const std::string& programName);

}  // namespace kestrin
