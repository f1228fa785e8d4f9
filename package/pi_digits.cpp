#include "package/pi_digits.h"

#include <memory>

namespace kestrin {

namespace {

// Fixed-point numbers in base 2^16, most significant limb first; limb 0 holds the whole part.
// Limbs of 16 bits keep every division 32-bit on a 32-bit processor: the remainder carried into
// the next limb stays below the divisor, which is below 2^16.
constexpr uint32_t kLimbBits = 16;
constexpr uint32_t kLimbMask = (1u << kLimbBits) - 1;

// atan(1/x) by its series 1/x - 1/(3x^3) + 1/(5x^5) - ..., into sum (size limbs, zero at the
// start); power (size limbs) is room for the powers of 1/x. Each limb gathers the signed limbs of
// every term (a few thousand below 2^16: within 32 bits, kept as unsigned to wrap by definition);
// carries are taken once, at the end.
// One body serves both arguments: with x a constant the division by x^2 becomes a multiplication,
// but the division by 2k + 1 beside it costs as much, and two copies cost setup.exe 460 bytes.
void ArcTangent(uint32_t x, uint32_t* sum, uint32_t* power, std::size_t size) {
  uint32_t rest = 0;
  for (std::size_t i = 0; i < size; ++i) {  // 1 / x
    const uint32_t value = (rest << kLimbBits) | (i == 0 ? 1u : 0u);
    power[i] = value / x;
    rest = value % x;
  }
  const uint32_t square = x * x;
  std::size_t first = 0;  // limbs before it are zero in every later power
  for (uint32_t k = 0; first < size; ++k) {
    const uint32_t odd = 2 * k + 1;
    const bool add = k % 2 == 0;
    uint32_t termRest = 0, powerRest = 0;
    for (std::size_t i = first; i < size; ++i) {
      const uint32_t limb = power[i];
      const uint32_t term = (termRest << kLimbBits) | limb;
      sum[i] += add ? term / odd : 0u - term / odd;
      termRest = term % odd;
      const uint32_t next = (powerRest << kLimbBits) | limb;
      power[i] = next / square;
      powerRest = next % square;
    }
    while (first < size && power[first] == 0) ++first;
  }
}

}  // namespace

void PiFractionWords(uint32_t* words, std::size_t count) {
  // Two more words than asked for absorb the truncation of every term.
  const std::size_t limbs = 1 + 2 * (count + 2);
  // Machin's formula: pi = 16 atan(1/5) - 4 atan(1/239). One buffer: the two sums, then the room
  // for the powers, where pi's limbs go at the end.
  const std::unique_ptr<uint32_t[]> buffer(new uint32_t[3 * limbs]());
  uint32_t* fifth = buffer.get();
  uint32_t* part = fifth + limbs;
  uint32_t* pi = part + limbs;
  ArcTangent(5, fifth, pi, limbs);
  ArcTangent(239, part, pi, limbs);
  int64_t carry = 0;
  for (std::size_t i = limbs; i-- > 0;) {
    const int64_t value = 16 * int64_t(int32_t(fifth[i])) - 4 * int64_t(int32_t(part[i])) + carry;
    pi[i] = uint32_t(value) & kLimbMask;
    carry = (value - int64_t(pi[i])) >> kLimbBits;  // exact: a multiple of 2^16
  }
  for (std::size_t w = 0; w < count; ++w)
    words[w] = (pi[1 + 2 * w] << kLimbBits) | pi[2 + 2 * w];
}

}  // namespace kestrin
