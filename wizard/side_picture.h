// The wizard's side picture.
#pragma once

#include <windows.h>

namespace kestrin {

// The bitmap resource SIDEPICTURE, which kestrin-pack writes for a product that brings its own
// picture; else the program's built-in picture, the resource SIDEPICTURE of raw data: the bitmap's
// length in four bytes, little-endian, then the bitmap LZMA-compressed (lc=3 lp=0 pb=2, no end
// marker). Null when there is neither, or it cannot be made; the wizard then shows no picture.
HBITMAP LoadSidePicture();

}  // namespace kestrin
