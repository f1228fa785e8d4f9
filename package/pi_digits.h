// The fractional hexadecimal digits of pi, which key the package cipher's subkeys and tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

// The first count 32-bit words of pi's fraction, most significant digits first
// (0x243F6A88, 0x85A308D3, ...). Computed, not stored: the cipher's 1,042 words take about a
// sixth of a second on a 32-bit build, once for each password tried, against 4 KB of table in
// setup.exe.
void PiFractionWords(uint32_t* words, std::size_t count);

}  // namespace kestrin
