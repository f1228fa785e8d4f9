// The block decoder: turns one compressed block's bit stream back into file content.
//
// The stream is read most significant bit first. A token is either a literal (flag 1, then the
// 8-bit byte) or a back-reference (flag 0, a 12-bit distance D and a 6-bit length L) that copies
// L + 3 bytes from D + 1 bytes behind the current output position, one byte at a time, so a short
// distance repeats the bytes just produced. A block refers only to its own output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

class tsmufflz {
 public:
  // A node of a match-finder chain: four 32-bit words on the 32-bit target, the third linking
  // to the next node.
  struct ChainNode {
    uint32_t Position;
    uint32_t Length;
    ChainNode* Next;
    uint32_t Spare;
  };

  static constexpr std::size_t kChainHeads = 65536;
  static constexpr std::size_t kSlots = 4097;
  // Output a caller must be able to take: the 65,536 bytes of a block plus the one byte a damaged
  // stream may write before decoding stops.
  static constexpr std::size_t kDestinationBytes = 65537;

  tsmufflz();
  tsmufflz(const tsmufflz&) = delete;
  tsmufflz& operator=(const tsmufflz&) = delete;
  virtual ~tsmufflz();  // frees every node still linked from a chain head

  // Decodes the first `length` bits of source (sourceBytes long) into destination, which must
  // hold kDestinationBytes. On return `length` is the number of output bytes.
  //  - Bits past the end of source read as 0; nothing outside source or destination[0..65536]
  //    is touched.
  //  - A literal of which fewer than seven bits lie inside the stream stores 0.
  //  - A back-reference with fewer than 17 of its 18 field bits inside the stream consumes only
  //    its flag bit; one reaching before the start of the output consumes its bits and writes
  //    nothing.
  //  - Output is capped: the 65,537th byte is stored at destination[65536] and decoding stops,
  //    reporting 65,537 after a literal and 65,536 after a back-reference.
  // Returns false when decoding stopped at that cap (the stream holds more than a block), true
  // when the whole stream was decoded. Source and destination must not overlap. Keeps no state
  // between calls.
  bool DecodeBlock(const uint8_t* source, std::size_t sourceBytes, uint8_t* destination,
                   uint32_t& length) const;

  ChainNode* Heads[kChainHeads];
  void* Slots[kSlots];
};

}  // namespace kestrin
