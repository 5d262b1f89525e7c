/*
 * Follows a stream of WebSocket frames to tell whether its first close frame gives a valid code
 * with a reason that is not UTF-8. see() gathers each header, skips other payloads by their length
 * and keeps only a close frame's. The position carries over between calls, so the bytes must be
 * passed once and in order; after a close frame, or one that the library refuses, the rest is
 * ignored.
 */
#include "close_reason.h"

#include <algorithm>
#include <boost/beast/websocket/detail/frame.hpp>
#include <boost/beast/websocket/detail/utf8_checker.hpp>

namespace gateway {

namespace {

constexpr unsigned kClose = 0x8;

}  // namespace

void CloseReasonCheck::see(const unsigned char* bytes, std::size_t size) {
  while (size > 0 && step_ != Step::done) {
    if (step_ == Step::header) {
      add_to_header(*bytes);
      ++bytes;
      --size;
      continue;
    }
    // The minimum is taken in 64 bits because a frame's announced length may exceed size_t; the
    // result is at most size, so the cast loses nothing.
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, size));
    if (step_ == Step::close_payload) close_payload_.append(reinterpret_cast<const char*>(bytes), taken);
    bytes += taken;
    size -= taken;
    payload_left_ -= taken;
    if (payload_left_ > 0) continue;
    if (step_ == Step::close_payload) {
      judge_close_payload();
    } else {
      step_ = Step::header;
    }
  }
}

void CloseReasonCheck::add_to_header(unsigned char byte) {
  header_[header_size_++] = byte;
  if (header_size_ < 2) return;
  const unsigned short_length = header_[1] & 0x7F;
  const bool masked = (header_[1] & 0x80) != 0;
  const std::size_t length_size = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
  // A masked frame with a 16-bit length has 2 + 2 + 4 = 8 header bytes; they may arrive over
  // several calls.
  const std::size_t whole = 2 + length_size + (masked ? 4 : 0);
  if (header_size_ < whole) return;
  header_size_ = 0;

  std::uint64_t length = short_length;
  if (length_size > 0) {
    length = 0;
    for (std::size_t i = 0; i < length_size; ++i) length = (length << 8) | header_[2 + i];
  }
  if (masked) std::copy_n(header_.begin() + 2 + length_size, 4, mask_.begin());
  const bool final = (header_[0] & 0x80) != 0;
  const bool reserved_bits = (header_[0] & 0x70) != 0;  // no extension is agreed
  const unsigned opcode = header_[0] & 0x0F;
  const bool control = opcode >= 0x8;
  const bool known = opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
  // A frame the library refuses before any close frame could be read.
  if (reserved_bits || !known || !masked || (control && (!final || length > 125))) {
    step_ = Step::done;
    return;
  }
  payload_left_ = length;
  if (opcode != kClose) {
    step_ = length == 0 ? Step::header : Step::payload;
    return;
  }
  close_payload_.clear();
  step_ = Step::close_payload;
  // No payload byte will follow to trigger the judgement in see(), so an empty close frame is
  // judged here.
  if (length == 0) judge_close_payload();
}

// The library's own checks, in its order: a close frame that it refuses for
// its size or its code keeps its 1002.
void CloseReasonCheck::judge_close_payload() {
  step_ = Step::done;
  for (std::size_t i = 0; i < close_payload_.size(); ++i)
    close_payload_[i] = static_cast<char>(close_payload_[i] ^ mask_[i % 4]);
  if (close_payload_.size() <= 2) return;
  // The code is big-endian: 0x03 0xE8 gives 1000. The unsigned casts prevent sign extension of
  // bytes from 0x80 up where char is signed.
  const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(close_payload_[0]) << 8) |
                                               static_cast<unsigned char>(close_payload_[1]));
  namespace detail = boost::beast::websocket::detail;
  reason_not_utf8_ = detail::is_valid_close_code(code) &&
                     !detail::check_utf8(close_payload_.data() + 2, close_payload_.size() - 2);
}

}  // namespace gateway
