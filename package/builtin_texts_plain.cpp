/*
 * Serves the English texts straight from the constant, with no unpacking.
 */
#include "package/builtin_texts.h"
#include "package/messages.h"

namespace kestrin {

const char* EnglishTexts() { return kEnglishTexts; }

}  // namespace kestrin
