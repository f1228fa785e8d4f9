// The language dialog: where the package asks which language to use (ask_language) and carries
// more than one, the system's task dialog lists each language by its own name.
#pragma once

#include "run/language_choice.h"

namespace kestrin {

// Shows the dialog over no other window and speaks the language chosen; false when it is
// cancelled. Does nothing, and is true, where the package does not ask.
bool AskForLanguage(LanguageChoice& language);

}  // namespace kestrin
