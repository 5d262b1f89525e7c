#pragma once
// Bytes written as upper-case hexadecimal, alone or as "%XX" escapes: how the
// agent's request carries what cannot stand in it as it is.

#include <string>

namespace hardware::payment {

inline void append_hex_byte(std::string& out, unsigned char byte) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += hex[byte >> 4];
  out += hex[byte & 0x0F];
}

inline void append_percent_escape(std::string& out, unsigned char byte) {
  out += '%';
  append_hex_byte(out, byte);
}

}  // namespace hardware::payment
