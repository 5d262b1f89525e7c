/*
 * Checks how agent replies and error texts become payment results, and how a result is written as
 * JSON. Most tests walk a table of inputs and expected fields, so a new case is usually one more
 * row. Expected optionals tell nullopt from an empty string, a difference that reaches the JSON as
 * null against "". The failure and error tests also check that fields which belong to a success
 * stay unset.
 */
#include "payment/payment_result.h"

#include <gtest/gtest.h>

namespace {

namespace payment = hardware::payment;
using payment::KiccResponse;

// The first row trims an ideographic space (U+3000) as well as plain ones. The others each break
// one condition: a code missing, too short or empty, or a reply with no fields.
TEST(IsKiccSuccess, NeedsBothCodesTrimmed) {
  struct Case {
    KiccResponse reply;
    bool success;
  } cases[] = {
      {{{"SUC", " 00\u3000"}, {"RS04", "0000 "}}, true},
      {{{"SUC", "00"}}, false},
      {{{"SUC", "0"}, {"RS04", "0000"}}, false},
      {{{"SUC", "00"}, {"RS04", ""}}, false},
      {{{"RS04", "0000"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(payment::is_kicc_success(c.reply), c.success);
}

// The first reply has an empty RS12 beside a filled RS14, to pin down that presence alone decides
// the card name.
TEST(PaymentResultFromSuccess, CopiesTheReplyFieldsAndNamesTheCard) {
  auto r = payment::payment_result_from_success(
      {{"SUC", "00"}, {"RS04", "0000"}, {"RS09", " 30871925"}, {"RS08", "TX1"}, {"RQ04", "5361-****"},
       {"RS07", "240517103000"}, {"RS12", ""}, {"RS14", "신한"}},
      "결제 승인 완료");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.approval_no, " 30871925");  // untrimmed
  EXPECT_EQ(r.transaction_id, "TX1");
  EXPECT_EQ(r.card_no, "5361-****");
  EXPECT_EQ(r.transaction_date, "240517103000");
  EXPECT_EQ(r.card_name, "");  // RS12 wins even when empty
  EXPECT_EQ(r.easy_pay_brand, std::nullopt);
  EXPECT_EQ(r.message, "결제 승인 완료");
  EXPECT_EQ(r.error_code, std::nullopt);
  // The eight fields passed in are all still there, so reading them into the result took nothing
  // out of the reply.
  EXPECT_EQ(r.raw_response->size(), 8u);

  // With RS12 absent, the rows walk the rest of the chain: RS14 before the brand, known brands by
  // name, unknown or lower-case ones by the general name. An empty RS21 is kept as the brand but
  // names no card.
  struct Case {
    KiccResponse reply;
    std::optional<std::string> card_name;
    std::optional<std::string> brand;
  } cases[] = {
      {{{"RS14", "국민"}, {"RS21", "KC"}}, "국민", "KC"},
      {{{"RS21", "NC"}}, "네이버페이", "NC"},
      {{{"RS21", "NO"}}, "네이버페이", "NO"},
      {{{"RS21", "BQ"}}, "BC QR", "BQ"},
      {{{"RS21", "kc"}}, "간편결제", "kc"},
      {{{"RS21", "KCX"}}, "간편결제", "KCX"},
      {{{"RS21", ""}}, std::nullopt, ""},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto brand = payment::payment_result_from_success(c.reply, "ok");
    EXPECT_EQ(brand.card_name, c.card_name);
    EXPECT_EQ(brand.easy_pay_brand, c.brand);
  }
}

// Rows cover each source of the code and of the message. A two-character RS02 gives no code, a
// blank MSG falls through to the fallback text, and " 1001 " is trimmed before it goes into both
// error_code and message.
TEST(PaymentResultFromFailure, PicksTheFirstCodeAndTheBestMessage) {
  struct Case {
    KiccResponse reply;
    std::optional<std::string> code;
    std::string message;
  } cases[] = {
      {{{"SUC", "00"}, {"RS04", "8760"}},
       "8760",
       "간편결제 승인기관에서 결제코드를 승인하지 않았습니다. 취소 후 다시 스캔해 주세요. 계속 거절되면 단말 로그를 "
       "확인해 주세요. (응답코드 8760)"},
      {{{"SUC", "01"}, {"MSG", "  한도초과 "}}, "01", "한도초과"},
      {{{"SUC", "00"}, {"RS02", "12"}}, std::nullopt, "결제 실패"},
      {{{"SUC", "00"}, {"RS02", "3101"}}, "3101", "결제 실패 (응답코드 3101)"},
      {{{"RS02", "0000"}}, std::nullopt, "결제 실패"},
      {{{"SUC", " 1001 "}, {"MSG", "   "}}, "1001", "결제 실패 (응답코드 1001)"},
      {{{"MSG", " \t"}}, std::nullopt, "결제 실패"},
      {{}, std::nullopt, "결제 실패"},
  };
  for (const auto& c : cases) {
    auto r = payment::payment_result_from_failure(c.reply, "결제 실패");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error_code, c.code);
    EXPECT_EQ(r.message, c.message);
    // The builder takes its reply by value, so the row still holds the full reply to compare with.
    EXPECT_EQ(r.raw_response, c.reply);
    EXPECT_EQ(r.approval_no, std::nullopt);
    EXPECT_EQ(r.card_name, std::nullopt);
  }
}

// The two parse errors contain colons but lack the EASYCARD_ prefix, so their text must come
// through unsplit and without a code.
TEST(PaymentResultFromError, SplitsAnEasycardCodeFromItsMessage) {
  struct Case {
    std::string error;
    std::optional<std::string> code;
    std::string message;
  } cases[] = {
      {"EASYCARD_BUSY: 다른 단말 요청이 처리 중입니다. 잠시 후 거래 결과를 확인해 주세요.", "EASYCARD_BUSY",
       "다른 단말 요청이 처리 중입니다. 잠시 후 거래 결과를 확인해 주세요."},
      {" EASYCARD_X : y ", "EASYCARD_X", "y"},
      {"EASYCARD_HTTP_STATUS_500: EasyCardK HTTP 오류", "EASYCARD_HTTP_STATUS_500", "EasyCardK HTTP 오류"},
      {"JSON parse error: invalid type: integer `0`, expected a string", std::nullopt,
       "JSON parse error: invalid type: integer `0`, expected a string"},
      {"Invalid JSONP: no opening paren", std::nullopt, "Invalid JSONP: no opening paren"},
      {"no colon at all", std::nullopt, "no colon at all"},
  };
  for (const auto& c : cases) {
    auto r = payment::payment_result_from_error(c.error);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error_code, c.code);
    EXPECT_EQ(r.message, c.message);
    // No reply exists on this path, so raw_response is unset rather than an empty map.
    EXPECT_EQ(r.raw_response, std::nullopt);
  }
}

// Comparing the text, not parsed values, is what fixes the key order and the explicit nulls.
TEST(PaymentResultJson, WritesAllTenKeysInOrderWithNulls) {
  auto error = payment::payment_result_from_error("EASYCARD_BUSY: x");
  EXPECT_EQ(payment::payment_result_json_text(error),
            R"({"success":false,"error_code":"EASYCARD_BUSY","approval_no":null,"transaction_id":null,)"
            R"("card_name":null,"card_no":null,"message":"x","transaction_date":null,"easy_pay_brand":null,)"
            R"("raw_response":null})");
  // The empty RS21 must be written as "" while card_name is null. The quotes in the message check
  // escaping, and the reply's keys are expected sorted by name although SUC is given first.
  auto ok = payment::payment_result_from_success({{"SUC", "00"}, {"RS04", "0000"}, {"RS21", ""}}, "승인 \"완료\"");
  EXPECT_EQ(payment::payment_result_json_text(ok),
            R"({"success":true,"error_code":null,"approval_no":null,"transaction_id":null,"card_name":null,)"
            R"("card_no":null,"message":"승인 \"완료\"","transaction_date":null,"easy_pay_brand":"",)"
            R"("raw_response":{"RS04":"0000","RS21":"","SUC":"00"}})");
  // The generic value holds the same keys and values.
  EXPECT_EQ(payment::payment_result_value(ok), nlohmann::json::parse(payment::payment_result_json_text(ok)));
}

}  // namespace
