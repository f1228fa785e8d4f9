// Raw LZMA decoder. Written for this project from the LZMA format as the public-domain LZMA SDK
// and xz define it: a range coder with adaptive 11-bit probabilities; literals coded bit by bit
// in a context of the previous byte's high bits and the position's low bits, and after a match
// against the byte at the last distance; lengths of 2 to 273 in three tiers; distances by a
// 6-bit slot, then reverse-coded low bits (slots 4-13) or direct bits and 4 reverse-coded align
// bits (slots 14 and up); twelve states that remember the kinds of the last symbols; the last
// four distances kept for repeated matches.
//
// The whole destination is the dictionary, so there is no window to wrap. The stream has no end
// marker: it ends when exactly the destination is full, where the coder's code must then be 0
// after its last normalisation (as the xz tools' decoder checks given the uncompressed size).
// The source is never read past its end: the coder takes zeros there and the run fails.
#include "package/lzma_decoder.h"

#include <cstdlib>
#include <cstring>

namespace kestrin {
namespace {

using Prob = uint16_t;

constexpr uint32_t kTop = 1u << 24;  // the range is topped up by a byte below this
constexpr unsigned kProbBits = 11;
constexpr unsigned kMoveBits = 5;

// The probability table. Trees of n bits use entries 1 to 2^n - 1 of their block.
constexpr unsigned kIsMatch = 0;                     // [state][posState], 12 x 16
constexpr unsigned kIsRep0Long = kIsMatch + 192;     // [state][posState]
constexpr unsigned kIsRep = kIsRep0Long + 192;       // [state]
constexpr unsigned kIsRepG0 = kIsRep + 12;           // [state]
constexpr unsigned kIsRepG1 = kIsRepG0 + 12;         // [state]
constexpr unsigned kIsRepG2 = kIsRepG1 + 12;         // [state]
constexpr unsigned kPosSlot = kIsRepG2 + 12;         // [length state 0-3], 64 each
constexpr unsigned kSpecPos = kPosSlot + 4 * 64;     // reverse trees of slots 4-13, 114 in all
constexpr unsigned kAlign = kSpecPos + 114;          // 16
constexpr unsigned kMatchLength = kAlign + 16;       // a length coder, 514
constexpr unsigned kRepLength = kMatchLength + 514;  // a length coder, 514
constexpr unsigned kLiteral = kRepLength + 514;      // 0x300 per literal context
// A length coder: choice, choice 2, 16 low trees of 3 bits, 16 middle ones, one high of 8 bits.
constexpr unsigned kLowLength = 2, kMidLength = 2 + 16 * 8, kHighLength = 2 + 2 * 16 * 8;

// Every member is inlined into Decode, whatever the optimisation level: a call that is not would
// take the coder's address, and the coder (range, code and the read position, touched for every
// bit) would then live in memory for the whole loop instead of in registers.
struct RangeDecoder {
  const uint8_t* in;
  std::size_t inSize;
  std::size_t inPos;  // past inSize once the coder has taken bytes the source lacks
  uint32_t range;
  uint32_t code;

  [[gnu::always_inline]] void Normalize() {
    if (range < kTop) {
      range <<= 8;
      code = (code << 8) | (inPos < inSize ? in[inPos] : 0u);
      ++inPos;
    }
  }

  [[gnu::always_inline]] unsigned Bit(Prob* p) {
    Normalize();
    const uint32_t bound = (range >> kProbBits) * *p;
    if (code < bound) {
      range = bound;
      *p = Prob(*p + (((1u << kProbBits) - *p) >> kMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    *p = Prob(*p - (*p >> kMoveBits));
    return 1;
  }

  // A bit tree, most significant bit first.
  [[gnu::always_inline]] unsigned Tree(Prob* p, unsigned bits) {
    unsigned m = 1;
    for (unsigned k = bits; k != 0; --k) m = (m << 1) | Bit(p + m);
    return m - (1u << bits);
  }

  // A bit tree, least significant bit first.
  [[gnu::always_inline]] unsigned ReverseTree(Prob* p, unsigned bits) {
    unsigned m = 1, value = 0;
    for (unsigned k = 0; k < bits; ++k) {
      const unsigned b = Bit(p + m);
      m = (m << 1) | b;
      value |= b << k;
    }
    return value;
  }

  // Bits of probability one half. The subtraction and sign test (rather than a compare) give the
  // same bits as xz's decoder even on a damaged stream whose code has grown past the range.
  [[gnu::always_inline]] uint32_t Direct(unsigned bits) {
    uint32_t value = 0;
    do {
      Normalize();
      range >>= 1;
      code -= range;
      const uint32_t below = 0u - (code >> 31);  // all ones when code was below range
      code += range & below;
      value = (value << 1) + (below + 1);
    } while (--bits != 0);
    return value;
  }

  // A match length less 2: 0 to 271.
  [[gnu::always_inline]] unsigned Length(Prob* p, unsigned posState) {
    if (Bit(p) == 0) return Tree(p + kLowLength + posState * 8, 3);
    if (Bit(p + 1) == 0) return 8 + Tree(p + kMidLength + posState * 8, 3);
    return 16 + Tree(p + kHighLength, 8);
  }
};

// The coder comes by value: a copy of its own stays in registers, where the bytes written through
// out (which may alias anything) would otherwise make the compiler reload it.
bool Decode(RangeDecoder rc, Prob* probs, uint8_t* out, std::size_t size, unsigned lc, unsigned lp,
            unsigned pb) {
  const unsigned pbMask = (1u << pb) - 1, lpMask = (1u << lp) - 1;
  uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;  // the last four distances, less one
  unsigned state = 0;  // 0-6: the last symbol was a literal; 7-11: a match of some kind
  std::size_t pos = 0;
  while (pos < size) {
    if (rc.inPos > rc.inSize) return false;
    const unsigned posState = unsigned(pos) & pbMask;
    if (rc.Bit(probs + kIsMatch + state * 16 + posState) == 0) {
      const unsigned previous = pos != 0 ? out[pos - 1] : 0;
      Prob* literal = probs + kLiteral + 0x300 * (((unsigned(pos) & lpMask) << lc) + (previous >> (8 - lc)));
      unsigned symbol = 1;
      if (state < 7) {
        do symbol = (symbol << 1) | rc.Bit(literal + symbol); while (symbol < 0x100);
      } else {
        // After a match the byte at rep0 steers the tree until the first bit that differs from
        // it; offset is 0x100 until then and 0 after, where the tree is the plain one.
        unsigned match = out[pos - rep0 - 1], offset = 0x100;
        do {
          match <<= 1;
          const unsigned matchBit = match & offset;
          const unsigned b = rc.Bit(literal + offset + matchBit + symbol);
          symbol = (symbol << 1) | b;
          offset &= b != 0 ? matchBit : ~matchBit;
        } while (symbol < 0x100);
      }
      out[pos++] = uint8_t(symbol);
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      continue;
    }

    // A match: first its kind (a new distance, or one of the last four), then its length, then
    // for a new one the distance, whose coding depends on the length.
    const bool newDistance = rc.Bit(probs + kIsRep + state) == 0;
    if (!newDistance) {
      if (rc.Bit(probs + kIsRepG0 + state) == 0) {
        if (rc.Bit(probs + kIsRep0Long + state * 16 + posState) == 0) {
          // One byte from rep0.
          if (rep0 >= pos) return false;
          state = state < 7 ? 9 : 11;
          out[pos] = out[pos - rep0 - 1];
          ++pos;
          continue;
        }
      } else {
        uint32_t distance;
        if (rc.Bit(probs + kIsRepG1 + state) == 0) {
          distance = rep1;
        } else {
          if (rc.Bit(probs + kIsRepG2 + state) == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
    }
    unsigned length = rc.Length(probs + (newDistance ? kMatchLength : kRepLength), posState);
    if (newDistance) {
      state = state < 7 ? 7 : 10;
      const unsigned slot = rc.Tree(probs + kPosSlot + (length < 3 ? length : 3) * 64, 6);
      uint32_t distance = slot;
      if (slot >= 4) {
        const unsigned direct = (slot >> 1) - 1;
        distance = (2 | (slot & 1)) << direct;
        if (slot < 14)
          distance += rc.ReverseTree(probs + kSpecPos + distance - slot - 1, direct);
        else
          distance += (rc.Direct(direct - 4) << 4) + rc.ReverseTree(probs + kAlign, 4);
        if (distance == 0xFFFFFFFF) return false;  // the end marker, which these streams never have
      }
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = distance;
    } else {
      state = state < 7 ? 8 : 11;
    }

    length += 2;
    if (rep0 >= pos || length > size - pos) return false;
    const uint8_t* from = out + pos - rep0 - 1;
    uint8_t* to = out + pos;
    pos += length;
    if (rep0 >= 7 && size - pos >= 8) {
      // Eight bytes at a time: the source is at least eight behind, so no piece overlaps what it
      // writes; the last piece may write up to seven bytes past the match, which later symbols
      // overwrite, and never past the end of out.
      do {
        std::memcpy(to, from, 8);
        to += 8;
        from += 8;
      } while (to < out + pos);
    } else {
      do *to++ = *from++; while (--length != 0);
    }
  }
  // The coder may take in one more byte after the last symbol; then nothing may be left over.
  rc.Normalize();
  return rc.inPos <= rc.inSize && rc.code == 0;
}

}  // namespace

bool DecodeLzma(const uint8_t* source, std::size_t sourceBytes, uint8_t* destination,
                std::size_t destinationBytes, uint8_t properties) {
  if (properties >= 9 * 5 * 5) return false;
  const unsigned lc = properties % 9, lp = properties / 9 % 5, pb = properties / 45;
  if (lc + lp > 4 || sourceBytes < 5 || source[0] != 0) return false;

  const std::size_t count = kLiteral + (0x300u << (lc + lp));
  Prob* probs = static_cast<Prob*>(std::malloc(count * sizeof(Prob)));
  if (probs == nullptr) return false;
  for (std::size_t k = 0; k < count; ++k) probs[k] = Prob(1u << (kProbBits - 1));

  RangeDecoder rc{source, sourceBytes, 5, 0xFFFFFFFF,
                  uint32_t(source[1]) << 24 | uint32_t(source[2]) << 16 | uint32_t(source[3]) << 8 | source[4]};
  const bool decoded = Decode(rc, probs, destination, destinationBytes, lc, lp, pb);
  std::free(probs);
  return decoded;
}

}  // namespace kestrin
