// Decoder of raw LZMA streams (LZMA1, no header, no end marker): the solid groups of the package.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

// The properties byte of every LZMA stream Kestrin writes: pb 2, lp 0, lc 3.
inline constexpr uint8_t kLzmaProperties = (2 * 5 + 0) * 9 + 3;

// Decodes a raw LZMA stream without end marker into exactly destinationBytes bytes.
// properties is the LZMA properties byte, (pb * 5 + lp) * 9 + lc, with lc + lp <= 4.
// The output is the dictionary: a distance may reach back to the start of destination.
// True only when the stream gives exactly destinationBytes bytes from at most sourceBytes bytes
// and the range coder ends cleanly (after the last symbol, and the one byte the coder may still
// take in, its code is 0); false on any damage: bad properties, a first byte that is not 0, a
// distance reaching before the start, an end marker, a match running past destinationBytes,
// reading past the source, or no memory for the probability table (up to 28 KB, from
// std::malloc). Never reads or writes outside source and destination; on failure the
// destination holds whatever was decoded before the damage, and the bytes after it may have changed. Reentrant: threads may decode at
// once.
bool DecodeLzma(const uint8_t* source, std::size_t sourceBytes, uint8_t* destination,
                std::size_t destinationBytes, uint8_t properties);

}  // namespace kestrin
