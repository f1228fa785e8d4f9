// The block encoder. Every literal costs 9 bits and every reference 19, whatever its distance and
// length, so the shortest stream follows from one number per position: the longest match that
// starts there (see Parse). The two levels differ only in how hard they look for those matches:
// Default walks a binary tree that finds the longest match in the window at almost every
// position, Fast follows two links of a hash chain.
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
constexpr uint32_t kMaxBlock = 65536;
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kReferenceBits = 19;

// Trees (Default) and chains (Fast) hold the positions by a hash of their first kKeyBytes bytes;
// shorter matches come from tables of the newest position with each hash of 3, 4, ... bytes.
constexpr uint32_t kKeyBytes = 6;
// Tree nodes visited per position at the Default level; a deeper walk is cut short, which drops
// the part of the tree below the cut.
constexpr uint32_t kTreeVisits = 16;
// Chain links followed per position at the Fast level.
constexpr uint32_t kChainLinks = 2;

constexpr int kHashBits = 16;
// A tree link to nothing: as a position within a block it lies out of every position's window.
constexpr uint32_t kNone = 0xFFFF0000u;

// Hash of the first k bytes of a little-endian word.
inline uint32_t HashOf(uint64_t word, uint32_t k) {
  return uint32_t(((word << (64 - 8 * k)) * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

// Where a position's entries lie in the tables: of[k] is the hash of its first k bytes, for k from
// kMinMatch to kKeyBytes.
struct Slots {
  uint32_t of[kKeyBytes + 1];
};

inline Slots SlotsOf(uint64_t word) {
  Slots slots;
  for (uint32_t k = kMinMatch; k <= kKeyBytes; ++k) slots.of[k] = HashOf(word, k);
  return slots;
}

// How many positions ahead the table entries are fetched into the cache.
constexpr uint32_t kPrefetchAhead = 2;
// Bytes readable past the end of a block's copy, so that matches can be compared a word at a time
// and the words ahead can be read for the prefetch.
constexpr uint32_t kTail = 8 + kPrefetchAhead;

// Eight bytes as a little-endian number: the byte at p in the lowest bits.
inline uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Number of equal bytes at a and b, at most limit. Reads up to limit + 7 bytes at each.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  for (;;) {
    uint64_t diff = LoadLittle64(a + n) ^ LoadLittle64(b + n);
    if (diff != 0) {
      n += uint32_t(std::countr_zero(diff)) / 8;
      break;
    }
    n += 8;
    if (n >= limit) break;
  }
  return n < limit ? n : limit;
}

// Per-thread working memory, reused from block to block. The tables hold position numbers that
// run on from one block to the next (byte i of a block is number base + i, and each block starts
// more than a window after the end of the one before), so whatever an earlier block left in them
// is out of the window and they never need clearing. Number 0, the value of an unused entry, is
// out of the window as well, since base starts above kWindow.
struct EncoderState {
  static constexpr uint32_t kFirstBase = kWindow + 1;
  static constexpr uint32_t kLastBase = 0xFFFFFFFFu - 2 * (kMaxBlock + kWindow);

  uint32_t base = kFirstBase;
  uint8_t text[kMaxBlock + kTail];  // the block, copied to have room after its end
  // Per hash of the key: the root of its tree (Default) or the newest position of its chain (Fast).
  uint32_t root[1 << kHashBits] = {};
  // Per hash of the first 3, 4, ... bytes: the newest position.
  uint32_t newest[kKeyBytes - kMinMatch][1 << kHashBits] = {};
  uint32_t child[2 * kMaxBlock];  // Default: tree links within the block, see InsertAndFind
  uint16_t previous[kMaxBlock];   // Fast: distance back to the last position with the same hash
  uint8_t length[kMaxBlock];      // longest match found at each position, 1 for none
  uint16_t distance[kMaxBlock];   // its distance
  uint32_t cost[kMaxBlock + 1];   // bits needed to encode from each position to the end

  // Numbers the positions of the next block of `size` bytes.
  void Advance(uint32_t size) {
    base += size + kWindow;
    if (base > kLastBase) {
      std::memset(root, 0, sizeof root);
      std::memset(newest, 0, sizeof newest);
      base = kFirstBase;
    }
  }
};

struct Match {
  uint32_t length = 0;
  uint32_t distance = 0;
};

// Default level. The positions whose first kKeyBytes bytes share a hash form a binary tree ordered
// by their text (up to kMaxMatch bytes), newest at the root: child[2p] holds p's subtree of texts
// sorting before p's, child[2p + 1] those sorting after (positions within the block; kNone for
// an empty subtree). Walking down from the root towards the current text visits its closest
// neighbours in sort order, which hold the longest matches, and re-roots the tree at the current
// position on the way. Everything below a node is older than it, so the walk ends at the first
// node outside the window, or after kTreeVisits nodes, dropping what lies below.
Match InsertAndFind(EncoderState& s, const uint8_t* data, uint32_t i, uint32_t limit, uint32_t h) {
  uint32_t* child = s.child;
  uint32_t c = s.root[h] - s.base;  // out of the window when the entry is older than the block
  s.root[h] = s.base + i;
  uint32_t* toBefore = &child[2 * i];     // waits for the next node sorting before the current text
  uint32_t* toAfter = &child[2 * i + 1];  // waits for the next node sorting after it
  uint32_t beforeLength = 0, afterLength = 0;  // bytes shared with the last node on each side
  const uint8_t* current = data + i;
  for (uint32_t visits = kTreeVisits; i - c <= kWindow && visits != 0; --visits) {
    // Both neighbours share beforeLength and afterLength bytes with the current text, so every
    // node between them shares at least the smaller of the two.
    uint32_t n = beforeLength < afterLength ? beforeLength : afterLength;
    uint64_t x = LoadLittle64(data + c + n), y = LoadLittle64(current + n);
    while (x == y) {
      n += 8;
      if (n >= limit) break;
      x = LoadLittle64(data + c + n);
      y = LoadLittle64(current + n);
    }
    uint32_t bit = uint32_t(std::countr_zero(x ^ y));  // 64 when equal
    n += bit / 8;
    if (n >= limit) {  // same text as far as it matters: the current position takes its place
      *toBefore = child[2 * c];
      *toAfter = child[2 * c + 1];
      return {limit, i - c};
    }
    uint32_t shift = bit & ~7u;  // the first differing byte decides the side
    if (uint8_t(x >> shift) < uint8_t(y >> shift)) {
      *toBefore = c;
      toBefore = &child[2 * c + 1];
      c = *toBefore;
      beforeLength = n;
    } else {
      *toAfter = c;
      toAfter = &child[2 * c];
      c = *toAfter;
      afterLength = n;
    }
  }
  *toBefore = *toAfter = kNone;
  // The last node met on each side shares the most with the current text on that side.
  if (beforeLength >= afterLength) return {beforeLength, i - uint32_t(toBefore - child) / 2};
  return {afterLength, i - uint32_t(toAfter - child) / 2};
}

// Fast level: follows the chain of earlier positions with the same key hash, newest first, for
// at most kChainLinks links. `best` is the match already known.
Match FollowChain(EncoderState& s, const uint8_t* data, uint32_t i, uint32_t limit, uint32_t h,
                  Match best) {
  const uint32_t here = s.base + i;
  uint32_t candidate = s.root[h];
  s.root[h] = here;
  s.previous[i] = here - candidate <= kWindow ? uint16_t(here - candidate) : 0;
  if (best.length >= limit) return best;
  if (best.length < kMinMatch) best = {kMinMatch - 1, 0};
  for (uint32_t links = kChainLinks; links > 0 && here - candidate <= kWindow; --links) {
    uint32_t c = i - (here - candidate);
    // A candidate can beat the best only if it also matches the byte just past the best's end.
    if (data[c + best.length] == data[i + best.length]) {
      uint32_t n = MatchLength(data + c, data + i, limit);
      if (n > best.length) {
        best = {n, i - c};
        if (n >= limit) break;
      }
    }
    if (s.previous[c] == 0) break;
    candidate -= s.previous[c];
  }
  return best;
}

// Asks the cache for the table entries of a position to come.
void Prefetch(const EncoderState& s, const Slots& slots) {
  __builtin_prefetch(&s.root[slots.of[kKeyBytes]]);
  for (uint32_t k = kMinMatch; k < kKeyBytes; ++k)
    __builtin_prefetch(&s.newest[k - kMinMatch][slots.of[k]]);
}

// Matches shorter than the key: for k = kKeyBytes - 1 down to 3, the newest position with the
// same hash of k bytes, once the bytes are confirmed; taken where m is shorter than k. The tables
// are kept up to date at every position.
void AddShorterMatches(EncoderState& s, const uint8_t* data, uint32_t i, uint32_t limit,
                       uint64_t word, const Slots& slots, Match& m) {
  const uint32_t here = s.base + i;
  for (uint32_t k = kKeyBytes - 1; k >= kMinMatch; --k) {
    if (limit < k) continue;
    uint32_t& entry = s.newest[k - kMinMatch][slots.of[k]];
    uint32_t candidate = entry;
    entry = here;
    if (m.length >= k || here - candidate > kWindow) continue;
    uint32_t c = i - (here - candidate);
    if (((LoadLittle64(data + c) ^ word) << (64 - 8 * k)) == 0) m = {k, i - c};
  }
}

// Fills length[] and distance[] for every position of the block.
template <EncoderLevel kLevel>
void FindMatches(EncoderState& s, const uint8_t* data, uint32_t size) {
  // A match at i is also a match one byte shorter at i + 1: it is carried over as the least
  // each position gets.
  Match carried;
  // The table slots of the next kPrefetchAhead positions, computed and fetched ahead of use.
  // Words read past the end come from the copy's zero tail.
  Slots ahead[kPrefetchAhead];
  for (uint32_t k = 0; k < kPrefetchAhead; ++k) ahead[k] = SlotsOf(LoadLittle64(data + k));
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t limit = size - i < kMaxMatch ? size - i : kMaxMatch;
    uint64_t word = LoadLittle64(data + i);
    Slots slots = ahead[i % kPrefetchAhead];
    ahead[i % kPrefetchAhead] = SlotsOf(LoadLittle64(data + i + kPrefetchAhead));
    Prefetch(s, ahead[i % kPrefetchAhead]);
    Match m;
    if (limit >= kKeyBytes) {
      if constexpr (kLevel == EncoderLevel::Default)
        m = InsertAndFind(s, data, i, limit, slots.of[kKeyBytes]);
      else
        m = FollowChain(s, data, i, limit, slots.of[kKeyBytes], carried);
    }
    AddShorterMatches(s, data, i, limit, word, slots, m);
    if (m.length < carried.length) m = carried;
    s.length[i] = uint8_t(m.length >= kMinMatch ? m.length : 1);
    s.distance[i] = uint16_t(m.distance);
    carried = m.length > kMinMatch ? Match{m.length - 1, m.distance} : Match{};
  }
}

// Chooses the tokens. With every reference costing the same and every match at i being one byte
// shorter at i + 1 (FindMatches carries it), the cheapest encoding of the rest never gets dearer
// further into the block: so among the references starting at i the longest is always the best,
// and the choice at each position is just literal or longest match, whichever leads to the
// cheaper rest. cost[i] ends up as the exact bit count from i to the end.
void Parse(EncoderState& s, uint32_t size) {
  // A length of 1 stands for no match: as a "reference" of one byte it is never the cheaper.
  s.cost[size] = 0;
  for (uint32_t i = size; i-- > 0;) {
    uint32_t literal = kLiteralBits + s.cost[i + 1];
    uint32_t reference = kReferenceBits + s.cost[i + s.length[i]];
    s.cost[i] = reference <= literal ? reference : literal;
  }
}

// MSB-first bit writer into a zeroed buffer sized in advance.
class BitSink {
 public:
  explicit BitSink(uint8_t* out) : out_(out) {}
  void Put(uint32_t value, int count) {
    pending_ = pending_ << count | value;
    fill_ += count;
    while (fill_ >= 8) {
      fill_ -= 8;
      *out_++ = uint8_t(pending_ >> fill_);
    }
  }
  void Flush() {
    if (fill_ > 0) *out_ = uint8_t(pending_ << (8 - fill_));
  }

 private:
  uint8_t* out_;
  uint64_t pending_ = 0;
  int fill_ = 0;
};

void Emit(const EncoderState& s, const uint8_t* data, uint32_t size, uint8_t* out) {
  BitSink sink(out);
  for (uint32_t i = 0; i < size;) {
    uint32_t len = s.length[i];
    if (kReferenceBits + s.cost[i + len] <= kLiteralBits + s.cost[i + 1]) {
      sink.Put((s.distance[i] - 1u) << 6 | (len - kMinMatch), kReferenceBits);  // flag bit 0
      i += len;
    } else {
      sink.Put(0x100u | data[i], kLiteralBits);  // flag bit 1
      i += 1;
    }
  }
  sink.Flush();
}

}  // namespace

EncodedBlock EncodeBlock(const uint8_t* data, std::size_t size, EncoderLevel level) {
  if (size > kMaxBlock) throw std::length_error("EncodeBlock: more than 65,536 bytes");
  EncodedBlock block;
  if (size == 0) return block;
  thread_local std::unique_ptr<EncoderState> state;
  if (!state) state = std::make_unique<EncoderState>();
  EncoderState& s = *state;
  const uint32_t n = uint32_t(size);

  std::memcpy(s.text, data, n);
  std::memset(s.text + n, 0, kTail);
  if (level == EncoderLevel::Fast)
    FindMatches<EncoderLevel::Fast>(s, s.text, n);
  else
    FindMatches<EncoderLevel::Default>(s, s.text, n);
  s.Advance(n);
  Parse(s, n);
  block.BitCount = s.cost[0];
  block.Data.assign((block.BitCount + 63) / 64 * 8, 0);
  Emit(s, data, n, block.Data.data());
  return block;
}

}  // namespace kestrin
