/*
 * Converts short texts between UTF-8 and CP949 through iconv; encode and decode each open one
 * converter on first use and reuse it for later calls.
 */
#include "system_cp949.h"

#include <iconv.h>

#include <stdexcept>

namespace system_cp949 {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    // Throwing here skips the destructor, so iconv_close never gets the failed handle.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open ") + from + " to " + to);
  }
  ~Iconv() { iconv_close(handle_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // The whole input converted, or nothing when iconv rejects any of it.
  std::optional<std::string> convert(std::string_view input) {
    // Clears any conversion state an earlier, rejected input left in the reused handle.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string in(input);
    // A result over 64 bytes makes iconv fail, so it gives nothing, just like invalid input.
    char out[64];
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out;
    std::size_t out_left = sizeof out;
    if (iconv(handle_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    // A null input flushes what the converter still holds, advancing out_at to the final end.
    if (iconv(handle_, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    return std::string(out, out_at);
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::string> encode(std::string_view utf8) {
  static Iconv converter("CP949", "UTF-8");
  return converter.convert(utf8);
}

std::optional<std::string> decode(std::string_view bytes) {
  static Iconv converter("UTF-8", "CP949");
  return converter.convert(bytes);
}

}  // namespace system_cp949
