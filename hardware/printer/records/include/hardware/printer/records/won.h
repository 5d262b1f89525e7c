#pragma once
// Arithmetic on won amounts that the signed fields of the print records need
// without wrapping.

#include <cstdint>
#include <string>

namespace hardware::printer {

// |amount|, also for the most negative value (whose magnitude no signed
// 64-bit integer holds).
std::uint64_t magnitude(std::int64_t amount);

// An exact sum of signed amounts. A sum of several signed 64-bit fields can
// leave the 64-bit range, so it is kept in 128 bits (two's complement).
class WonSum {
 public:
  WonSum& add(std::int64_t amount);
  bool negative() const;
  // The decimal digits of the magnitude, without sign or grouping: "0", "15000".
  std::string magnitude_digits() const;

 private:
  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
};

}  // namespace hardware::printer
