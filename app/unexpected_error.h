// The end of setup.exe on an error nothing expects: it says that Kestrin stopped (in the log alone
// when silent) and ends with the exit code of a failed run.
#pragma once

namespace kestrin {

[[noreturn]] void StopOnUnexpectedError();

}  // namespace kestrin
