#include "payment/module_status.h"

#include <gtest/gtest.h>

#include "fake_agent/fake_agent.h"

namespace {

namespace payment = hardware::payment;

TEST(DecodeStatusBody, ByteOrderMarkFirstThenTheCharsetElseUtf8) {
  const std::string service = "Kicc Card Approval Service";
  struct Case {
    std::string body;
    std::string content_type;
    std::string text;
  } cases[] = {
      {service, "", service},
      {fake_agent::encode_text(service, "utf-16le-bom"), "text/html; charset=euc-kr", service},
      {fake_agent::encode_text(service, "utf-16be-bom"), "", service},
      {fake_agent::encode_text("x", "utf-8-bom"), "text/plain; charset=utf-16le", "x"},
      {fake_agent::encode_text("\xEC\x8A\xB9\xEC\x9D\xB8", "euc-kr"), "text/html; Charset=\"EUC-KR\"", "승인"},
      {fake_agent::encode_text("\xEC\x8A\xB9\xEC\x9D\xB8", "euc-kr"), "text/html; charset=ks_c_5601-1987", "승인"},
      {std::string("O\0K\0", 4), "text/plain; charset=utf-16", "OK"},
      {std::string("\0O\0K", 4), "text/plain;charset=UTF-16BE", "OK"},
      {"\xBD\xC2", "text/html; charset=nonsense", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"abc", "text/html; charset=iso-2022-kr", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(payment::decode_status_body(c.body, c.content_type), c.text) << c.content_type;
}

}  // namespace
