#include "wizard/side_picture.h"

#include <cstdint>
#include <cstdlib>

#include "package/lzma_decoder.h"

namespace kestrin {

HBITMAP LoadSidePicture() {
  const HMODULE program = GetModuleHandleW(nullptr);
  if (HBITMAP own = LoadBitmapW(program, L"SIDEPICTURE")) return own;
  const HRSRC found = FindResourceW(program, L"SIDEPICTURE", MAKEINTRESOURCEW(10));  // RT_RCDATA
  const DWORD packedBytes = found != nullptr ? SizeofResource(program, found) : 0;
  const auto* packed = packedBytes > 4 ? static_cast<const uint8_t*>(LockResource(LoadResource(program, found))) : nullptr;
  if (packed == nullptr) return nullptr;
  const uint32_t bytes = packed[0] | packed[1] << 8 | packed[2] << 16 | uint32_t(packed[3]) << 24;
  // A picture of the wizard's size is a few hundred kilobytes at most; the header and a whole colour
  // table fit in any.
  if (bytes < sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) || bytes > (1u << 20)) return nullptr;
  auto* dib = static_cast<uint8_t*>(std::malloc(bytes));
  HBITMAP picture = nullptr;
  if (dib != nullptr && DecodeLzma(packed + 4, packedBytes - 4, dib, bytes, kLzmaProperties)) {
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // The colour table follows the header; the pixels follow it.
    const uint32_t colours = header.biClrUsed != 0 ? header.biClrUsed : header.biBitCount <= 8 ? 1u << header.biBitCount : 0;
    const uint32_t pixels = header.biSize + colours * sizeof(RGBQUAD);
    if (header.biSize == sizeof(BITMAPINFOHEADER) && colours <= 256 && header.biSizeImage <= bytes - pixels) {
      HDC screen = GetDC(nullptr);
      picture = CreateDIBitmap(screen, &header, CBM_INIT, dib + pixels, info, DIB_RGB_COLORS);
      ReleaseDC(nullptr, screen);
    }
  }
  std::free(dib);
  return picture;
}

}  // namespace kestrin
