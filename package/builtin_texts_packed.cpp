#include <cstdint>

#include "package/builtin_texts.h"
#include "package/lzma_decoder.h"
#include "package/messages.h"

namespace kestrin {

namespace {

// Unpacked by the static constructors, before the program's entry and any thread: every thread then
// only reads them. Were the decoder to find no memory, the texts would stay empty, never unended.
char gTexts[sizeof kEnglishTexts];
[[maybe_unused]] const bool gUnpacked =
    DecodeLzma(kPackedEnglishTexts, kPackedEnglishTextsBytes, reinterpret_cast<uint8_t*>(gTexts), sizeof gTexts, kLzmaProperties);

}  // namespace

const char* EnglishTexts() { return gTexts; }

}  // namespace kestrin
