/*
 * Keeps exact sums of signed 64-bit amounts and writes their size as decimal digits without a
 * sign. A sum is a 128-bit two's complement number split into a low and a high half; add() extends
 * each amount to that width, and the top bit of the high half is the sign. Callers pair negative()
 * with magnitude_digits() to get the whole value.
 */
#include "hardware/printer/records/won.h"

#include <array>

namespace hardware::printer {

std::uint64_t magnitude(std::int64_t amount) {
  const auto bits = static_cast<std::uint64_t>(amount);
  // Negating in unsigned arithmetic avoids signed overflow: for INT64_MIN the bits are 2^63, and
  // inverting them and adding 1 gives 2^63 again.
  return amount < 0 ? ~bits + 1 : bits;
}

WonSum& WonSum::add(std::int64_t amount) {
  const std::uint64_t before = low_;
  low_ += static_cast<std::uint64_t>(amount);
  // The high half takes the carry of the low half plus the sign extension of the amount, which is
  // all ones when negative. For 1000 + (-1000) the low half wraps to 0, so the carry 1 and the
  // all-ones word cancel out.
  high_ += (low_ < before ? 1 : 0) + (amount < 0 ? ~std::uint64_t{0} : 0);
  return *this;
}

bool WonSum::negative() const { return (high_ >> 63) != 0; }

std::string WonSum::magnitude_digits() const {
  std::uint64_t low = low_;
  std::uint64_t high = high_;
  if (negative()) {
    low = ~low + 1;
    // The added 1 reaches the high half only when the low half wraps to 0: -2^64 has low 0 and
    // high all ones, and becomes low 0 and high 1.
    high = ~high + (low == 0 ? 1 : 0);
  }
  // Long division by 10^9 over 32-bit limbs, most significant first.
  std::array<std::uint64_t, 4> limbs = {high >> 32, high & 0xFFFFFFFF, low >> 32, low & 0xFFFFFFFF};
  constexpr std::uint64_t kChunk = 1'000'000'000;
  std::string digits;
  bool rest = true;
  while (rest) {
    std::uint64_t remainder = 0;
    rest = false;
    for (auto& limb : limbs) {
      // The remainder is below 10^9, so shifted by 32 bits it still fits in 64, and each quotient
      // fits back into its 32-bit limb.
      const std::uint64_t current = (remainder << 32) | limb;
      limb = current / kChunk;
      remainder = current % kChunk;
      rest = rest || limb != 0;
    }
    std::string chunk = std::to_string(remainder);
    // Chunks with more digits before them need all nine places: 1000000000 gives "000000000"
    // first, then "1". The leading chunk stays unpadded, and a zero sum gives "0" because the loop
    // runs at least once.
    if (rest) chunk.insert(0, 9 - chunk.size(), '0');
    digits.insert(0, chunk);
  }
  return digits;
}

}  // namespace hardware::printer
