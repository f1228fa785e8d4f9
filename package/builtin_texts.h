// The English texts the setup program is built with (package/messages.h), in kEnglishTexts'
// layout: what package/ui_texts.h shows while no translation is taken.
#pragma once

namespace kestrin {

// The Windows builds carry the texts LZMA-compressed (made from messages.h as they are built, by
// cmake/builtin-data-packer.cpp) and unpack them once, before the program's entry runs: setup.exe is
// some 2 KB smaller so. Elsewhere the texts are kEnglishTexts itself.
const char* EnglishTexts();

// The compressed texts: one raw LZMA stream (lc=3 lp=0 pb=2, no end marker) of kEnglishTexts.
extern const unsigned char kPackedEnglishTexts[];
extern const unsigned kPackedEnglishTextsBytes;

}  // namespace kestrin
