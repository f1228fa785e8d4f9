#include "tools/encoder/block_encoder.h"

#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestrin {
namespace {

constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 66;
constexpr uint32_t kWindow = 4096;
constexpr std::size_t kMaxBlock = 65536;
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kReferenceBits = 19;

// How hard the match finder looks at each position.
struct SearchDepth {
  uint32_t chain;  // candidates examined per position
  uint32_t nice;   // a match this long ends the search
};

constexpr SearchDepth DepthFor(EncoderLevel level) {
  return level == EncoderLevel::Fast ? SearchDepth{4, 16} : SearchDepth{32, 66};
}


constexpr int kHash4Bits = 15;
constexpr int kHash3Bits = 16;

inline uint32_t Hash4(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  return (v * 2654435761u) >> (32 - kHash4Bits);
}

inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHash3Bits);
}

// Number of equal bytes at a and b, at most limit.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + uint32_t(std::countr_zero(x ^ y)) / 8;
      n += 8;
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// MSB-first bit writer into a buffer sized in advance.
class BitSink {
 public:
  explicit BitSink(uint8_t* out) : out_(out) {}
  void Put(uint32_t value, int count) {
    acc_ = acc_ << count | value;
    fill_ += count;
    while (fill_ >= 8) {
      fill_ -= 8;
      *out_++ = uint8_t(acc_ >> fill_);
    }
  }
  void Flush() {
    if (fill_ > 0) *out_++ = uint8_t(acc_ << (8 - fill_));
    fill_ = 0;
  }

 private:
  uint8_t* out_;
  uint64_t acc_ = 0;
  int fill_ = 0;
};

// Per-thread working memory, reused from block to block.
struct EncoderState {
  int32_t head[1 << kHash3Bits];     // newest position with each hash, -1 for none
  uint16_t prev[kMaxBlock];         // distance to the previous position with the same hash, 0 for none
  int32_t head4[1 << kHash4Bits];   // root of the tree of each hash of four bytes, -1 for none
  uint16_t head3[1 << kHash3Bits];  // newest position with each hash of three bytes
  int32_t child[2 * kMaxBlock];     // tree links, see InsertAndFind
  uint8_t length[kMaxBlock];        // longest match found at each position (0 for none)
  uint16_t distance[kMaxBlock];     // its distance
  uint32_t cost[kMaxBlock + 1];     // bits needed to encode from each position to the end
};

// Finds, for every position, the longest match within the window that the search depth allows.
void FindMatches(EncoderState& s, const uint8_t* data, uint32_t size, SearchDepth depth) {
  std::memset(s.head, 0xFF, sizeof s.head);
  uint32_t carried = 0, carriedDistance = 0;  // the previous position's match, one byte shorter
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t limit = size - i < kMaxMatch ? size - i : kMaxMatch;
    if (limit < kMinMatch) {
      s.length[i] = 0;
      continue;
    }
    uint32_t h = Hash3(data + i);
    int32_t candidate = s.head[h];
    s.head[h] = int32_t(i);
    s.prev[i] = candidate >= 0 && i - uint32_t(candidate) <= kWindow ? uint16_t(i - uint32_t(candidate)) : 0;

    uint32_t best = carried >= kMinMatch ? carried : kMinMatch - 1;
    uint32_t bestDistance = carriedDistance;
    if (best < limit) {
      for (uint32_t tries = depth.chain; tries > 0 && candidate >= 0; --tries) {
        uint32_t c = uint32_t(candidate);
        if (i - c > kWindow) break;
        if (data[c + best] == data[i + best]) {
          uint32_t n = MatchLength(data + c, data + i, limit);
          if (n > best) {
            best = n;
            bestDistance = i - c;
            if (n >= limit || n >= depth.nice) break;
          }
        }
        if (s.prev[c] == 0) break;
        candidate = int32_t(c - s.prev[c]);
      }
    }
    if (best >= kMinMatch) {
      s.length[i] = uint8_t(best);
      s.distance[i] = uint16_t(bestDistance);
      carried = best - 1;
      carriedDistance = bestDistance;
    } else {
      s.length[i] = 0;
      carried = 0;
    }
  }
}

struct Match {
  uint32_t length = 0;
  uint32_t distance = 0;
};

// Binary-tree match finder. The positions whose first four bytes share a hash form a tree ordered
// by their text (up to kMaxMatch bytes), newest at the root: child[2p] holds p's subtree of texts
// sorting before p's, child[2p + 1] those sorting after. Walking down from the root towards the
// current text visits its closest neighbours in sort order, which hold the longest matches, and
// re-roots the tree at the current position on the way. Everything below a node is older than
// it, so the walk ends at the first node outside the window; the walk is also cut after
// maxVisits nodes, dropping what lies below.
Match InsertAndFind(EncoderState& s, const uint8_t* data, uint32_t i, uint32_t limit, uint32_t maxVisits) {
  int32_t* child = s.child;
  uint32_t h = Hash4(data + i);
  int32_t candidate = s.head4[h];
  s.head4[h] = int32_t(i);
  int32_t* toBefore = &child[2 * i];     // waits for the next node sorting before the current text
  int32_t* toAfter = &child[2 * i + 1];  // waits for the next node sorting after it
  uint32_t beforeLength = 0, afterLength = 0;  // bytes shared with the nearest node on each side
  Match best;
  for (uint32_t visits = maxVisits;; --visits) {
    if (candidate < 0 || i - uint32_t(candidate) > kWindow || visits == 0) {
      *toBefore = *toAfter = -1;
      return best;
    }
    uint32_t c = uint32_t(candidate);
    uint32_t n = beforeLength < afterLength ? beforeLength : afterLength;
    n += MatchLength(data + c + n, data + i + n, limit - n);
    if (n > best.length) best = {n, i - c};
    if (n >= limit) {  // same text as far as it matters: the current position takes its place
      *toBefore = child[2 * c];
      *toAfter = child[2 * c + 1];
      return best;
    }
    if (data[c + n] < data[i + n]) {
      *toBefore = candidate;
      toBefore = &child[2 * c + 1];
      candidate = *toBefore;
      beforeLength = n;
    } else {
      *toAfter = candidate;
      toAfter = &child[2 * c];
      candidate = *toAfter;
      afterLength = n;
    }
  }
}

void FindMatchesTree(EncoderState& s, const uint8_t* data, uint32_t size, SearchDepth depth) {
  std::memset(s.head4, 0xFF, sizeof s.head4);
  std::memset(s.head3, 0, sizeof s.head3);
  uint32_t carried = 0;  // the previous position's match, one byte shorter
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t limit = size - i < kMaxMatch ? size - i : kMaxMatch;
    if (limit < kMinMatch) {
      s.length[i] = 0;
      continue;
    }
    Match m;
    if (limit > kMinMatch) m = InsertAndFind(s, data, i, limit, depth.chain);
    // Three-byte matches come from the newest position with the same hash of three bytes, which
    // the check below confirms; a stale entry (0 after the reset) is just a position to check.
    uint32_t h = Hash3(data + i);
    uint32_t c = s.head3[h];
    s.head3[h] = uint16_t(i);
    if (m.length < kMinMatch && c < i && i - c <= kWindow && MatchLength(data + c, data + i, 3) == 3)
      m = {3, i - c};
    if (carried > m.length) m = {carried, s.distance[i - 1]};
    s.length[i] = uint8_t(m.length);
    s.distance[i] = uint16_t(m.distance);
    carried = m.length > kMinMatch ? m.length - 1 : 0;
  }
}

}  // namespace

EncodedBlock EncodeBlock(const uint8_t* data, std::size_t size, EncoderLevel level) {
  EncodedBlock block;
  if (size == 0) return block;
  if (size > kMaxBlock) throw std::length_error("EncodeBlock: more than 65,536 bytes");
  thread_local std::unique_ptr<EncoderState> state;
  if (!state) state = std::make_unique<EncoderState>();
  EncoderState& s = *state;
  const uint32_t n = uint32_t(size);

  if (level == EncoderLevel::Fast)
    FindMatches(s, data, n, DepthFor(level));
  else
    FindMatchesTree(s, data, n, DepthFor(level));

  // Every reference costs the same, and a match found at i is also a match one byte shorter at
  // i + 1, so the cheapest encoding of the rest never gets dearer further on; the longest match at
  // a position is therefore always the best reference to take there.
  s.cost[n] = 0;
  for (uint32_t i = n; i-- > 0;) {
    uint32_t c = kLiteralBits + s.cost[i + 1];
    if (s.length[i] >= kMinMatch) {
      uint32_t m = kReferenceBits + s.cost[i + s.length[i]];
      if (m <= c) c = m;
    }
    s.cost[i] = c;
  }

  block.BitCount = s.cost[0];
  block.Data.assign((block.BitCount + 63) / 64 * 8, 0);
  BitSink sink(block.Data.data());
  for (uint32_t i = 0; i < n;) {
    uint32_t len = s.length[i];
    if (len >= kMinMatch && kReferenceBits + s.cost[i + len] <= kLiteralBits + s.cost[i + 1]) {
      sink.Put(0u << 18 | uint32_t(s.distance[i] - 1) << 6 | (len - kMinMatch), 19);
      i += len;
    } else {
      sink.Put(0x100u | data[i], 9);
      i += 1;
    }
  }
  sink.Flush();
  return block;
}

}  // namespace kestrin
