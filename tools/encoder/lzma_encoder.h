// The LZMA encoder of solid groups: a raw LZMA stream without end marker, properties lc 3, lp 0,
// pb 2. Built on liblzma where Debian has it (Linux); the Windows builds of the tools, for which
// Debian has no liblzma, use the LZMA SDK's encoder (public domain, Debian's lzma-dev) instead.
// Either stream is plain LZMA: the same decoder reads both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "package/lzma_decoder.h"  // kLzmaProperties

namespace kestrin {

class LzmaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stream of size bytes of data, matches reaching at most dictionary bytes back. fast trades
// ratio for speed. Throws LzmaError when the encoder fails.
std::vector<uint8_t> EncodeLzmaStream(const uint8_t* data, std::size_t size, uint32_t dictionary, bool fast);

}  // namespace kestrin
