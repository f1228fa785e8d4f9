// KESTRIN_COMPILED_FOR_SIZE marks a function that runs once or rarely, in a file compiled for
// speed because of its loops (the decoder, the CRC, the cipher): clang then compiles that one
// function on its own (never inlined into a fast caller) and as small as it can. Other compilers
// ignore the mark.
#pragma once

#if defined(__clang__)
#define KESTRIN_COMPILED_FOR_SIZE __attribute__((minsize, noinline))
#else
#define KESTRIN_COMPILED_FOR_SIZE
#endif
