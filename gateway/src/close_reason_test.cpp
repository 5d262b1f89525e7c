/*
 * Builds client frames by hand and feeds them to CloseReasonCheck, expecting the same verdict from
 * one call with all the bytes as from a call for each byte. frame() adds header and mask,
 * close_payload() supplies what a close frame carries, and some cases join several frames into one
 * stream.
 */
#include "close_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A client's frame: final, masked with a key that changes every byte.
std::string frame(unsigned opcode, const std::string& payload, bool masked = true) {
  std::string bytes = {static_cast<char>(0x80 | opcode)};
  const char mask_bit = masked ? '\x80' : '\0';
  // From 126 bytes on, the length follows in two bytes, high byte first: 300 gives 0x01 0x2C. The
  // 64-bit form is not built, so a payload must stay under 65536 bytes.
  if (payload.size() < 126) {
    bytes += static_cast<char>(mask_bit | static_cast<char>(payload.size()));
  } else {
    bytes += static_cast<char>(mask_bit | 126);
    bytes += static_cast<char>(payload.size() >> 8);
    bytes += static_cast<char>(payload.size() & 0xFF);
  }
  const char key[4] = {'\x12', '\x34', '\x56', '\x78'};
  if (masked) bytes.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    bytes += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  return bytes;
}

std::string close_payload(unsigned code, const std::string& reason) {
  // High byte first: 1000 becomes 0x03 0xE8.
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

TEST(CloseReasonCheck, FindsACloseFrameWithAValidCodeAndAReasonThatIsNotUtf8) {
  const std::string text = frame(0x1, std::string(300, 'x'));
  const std::string ping = frame(0x9, "");
  // 0xC3 needs a continuation byte, which 0x28 is not; 0xED 0xA0 0x80 encodes a surrogate, which
  // UTF-8 forbids; 0xFF never occurs in UTF-8.
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
  } cases[] = {
      {"a UTF-8 reason", frame(0x8, close_payload(1000, "잘 가요")), false},
      {"a reason that is not UTF-8", frame(0x8, close_payload(1000, "\xC3\x28")), true},
      {"the same after a long text and a ping", text + ping + frame(0x8, close_payload(1001, "\xED\xA0\x80")), true},
      {"a text whose payload looks like such a close frame", frame(0x1, frame(0x8, close_payload(1000, "\xFF"))),
       false},
      {"an invalid code (the library answers 1002 for it)", frame(0x8, close_payload(1005, "\xFF")), false},
      {"an unmasked frame first (refused for that)", frame(0x1, "a", false) + frame(0x8, close_payload(1000, "\xFF")),
       false},
      {"no code", frame(0x8, ""), false},
  };
  // Each run needs a new checker, as its state carries over from call to call.
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    gateway::CloseReasonCheck whole;
    whole.see(bytes, c.bytes.size());
    EXPECT_EQ(whole.reason_not_utf8(), c.found) << c.name;
    gateway::CloseReasonCheck bytewise;  // as reads of a byte each would give it
    for (std::size_t i = 0; i < c.bytes.size(); ++i) bytewise.see(bytes + i, 1);
    EXPECT_EQ(bytewise.reason_not_utf8(), c.found) << c.name << ", a byte at a time";
  }
}

}  // namespace
