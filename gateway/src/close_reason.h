#pragma once
// What a client's close frame gets back. The WebSocket library refuses a
// close frame whose reason is not UTF-8 with 1002 (protocol error), where
// the protocol gives 1007 (a payload not consistent with its type), as it
// does for a text message. This follows the frames a client sends, by their
// headers only, to find such a close frame, so that the relay's answer to it
// can carry 1007.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gateway {

class CloseReasonCheck {
 public:
  // The next bytes the client sent, in order.
  void see(const unsigned char* bytes, std::size_t size);

  // True once the client has sent a close frame with a valid code and a
  // reason that is not UTF-8; false for every other close frame, and once a
  // frame the library refuses for another reason has passed.
  bool reason_not_utf8() const { return reason_not_utf8_; }

 private:
  // Adds a byte to the header; once it is whole, goes on to its payload.
  void add_to_header(unsigned char byte);
  void judge_close_payload();

  enum class Step { header, payload, close_payload, done };
  Step step_ = Step::header;
  std::array<unsigned char, 14> header_{};
  std::size_t header_size_ = 0;
  std::uint64_t payload_left_ = 0;
  std::array<unsigned char, 4> mask_{};
  std::string close_payload_;
  bool reason_not_utf8_ = false;
};

}  // namespace gateway
