/*
 * Encodes a block of memory into a raw LZMA stream in one call, through either the LZMA SDK or
 * liblzma as KESTRIN_LZMA_SDK decides at build time. Both variants fix lc, lp and pb to the same
 * values, size the output buffer up front, turn a library error code into LzmaError and cut the
 * buffer to the bytes written.
 */
#include "tools/encoder/lzma_encoder.h"

#include <new>
#include <string>

#ifdef KESTRIN_LZMA_SDK
extern "C" {
#include <LzmaEnc.h>
}
#else
#include <lzma.h>
#endif

namespace kestrin {

#ifdef KESTRIN_LZMA_SDK

namespace {

void* Allocate(void*, size_t size) { return size != 0 ? ::operator new(size, std::nothrow) : nullptr; }
void Free(void*, void* address) { ::operator delete(address); }

}  // namespace

std::vector<uint8_t> EncodeLzmaStream(const uint8_t* data, std::size_t size, uint32_t dictionary, bool fast) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = fast ? 4 : 9;
  // A smaller dictionary is raised to 4,096 bytes: 1,000 becomes 4,096, while 65,536 stays.
  props.dictSize = dictionary < (1u << 12) ? (1u << 12) : dictionary;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.numThreads = 1;
  ISzAlloc alloc = {&Allocate, &Free};
  std::vector<uint8_t> stream(size + size / 8 + 65536);
  SizeT written = stream.size();
  Byte encodedProps[LZMA_PROPS_SIZE];
  SizeT propsSize = LZMA_PROPS_SIZE;
  // The 0 after propsSize asks for no end marker. encodedProps is dropped, so the decoder must
  // know lc, lp and pb already.
  const SRes result = LzmaEncode(stream.data(), &written, data, size, &props, encodedProps, &propsSize, 0, nullptr,
                                 &alloc, &alloc);
  if (result != SZ_OK) throw LzmaError("LZMA encoding failed (LZMA SDK error " + std::to_string(result) + ")");
  stream.resize(written);
  return stream;
}

#else

std::vector<uint8_t> EncodeLzmaStream(const uint8_t* data, std::size_t size, uint32_t dictionary, bool fast) {
  lzma_options_lzma lzma{};
  // The preset fills the whole structure, so the settings below must come after it.
  if (lzma_lzma_preset(&lzma, fast ? 4 : 9)) throw LzmaError("internal error: no LZMA preset");
  lzma.dict_size = dictionary < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : dictionary;
  lzma.lc = 3;
  lzma.lp = 0;
  lzma.pb = 2;
  lzma.ext_flags = 0;  // no end marker: the reader knows the size
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> stream(size + size / 8 + 65536);
  std::size_t written = 0;
  const lzma_ret result = lzma_raw_buffer_encode(filters, nullptr, data, size, stream.data(), &written, stream.size());
  if (result != LZMA_OK) throw LzmaError("LZMA encoding failed (liblzma error " + std::to_string(int(result)) + ")");
  stream.resize(written);
  return stream;
}

#endif

}  // namespace kestrin
