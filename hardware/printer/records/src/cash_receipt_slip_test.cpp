/*
 * Reads cash receipt slips from JSON in two forms, a positional array and a keyed object, and
 * compares the outcome as text: either ok or the exact error message. A changed wording therefore
 * fails here just as a changed rule does. One last slip is read into a struct to show which values
 * are stored and what absent keys become.
 */
#include "hardware/printer/records/cash_receipt_slip.h"

#include <gtest/gtest.h>

#include "read_outcome.h"

namespace hardware::printer {
namespace {

using testing::first_elements;
using testing::read;
using testing::read_outcome;

TEST(CashReceiptSlipRecord, ArrayFormNeedsTwelveToSeventeenElements) {
  const std::string full =
      R"([null,null,null,null,null,null,"01","000042","approval",false,5000,"00",null,null,null,null,null])";
  for (std::size_t n = 0; n <= 18; ++n) {
    // The reported length is the index of the first required element missing. Up to 8 elements
    // lack `kind` at index 8. With 9, `reprint` at index 9 may be absent, so `amount` at 10 is
    // reported; with 11 it is `purpose`.
    const std::size_t reported = n <= 8 ? 8 : n <= 10 ? 10 : 11;
    std::string want =
        "invalid length " + std::to_string(reported) + ", expected struct CashReceiptSlipData with 17 elements";
    if (n >= 12) want = "ok";
    // The struct has 17 elements, so 18 is the first length refused for being too long. This line
    // must come after the one for 12 and more, which also matches 18.
    if (n == 18) want = "invalid length 18, expected fewer elements in array";
    EXPECT_EQ(read_outcome<CashReceiptSlipData>(first_elements(full, n)), want) << n;
  }
}

// Null is accepted for `identifier` and `issued_at` but not for `reprint`, which may only be left
// out. A negative integer is a wrong value, while 1.5 is a wrong type.
TEST(CashReceiptSlipRecord, ObjectFormTypesAndMissingKeys) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"kind":"cancel","amount":0,"purpose":"01"})", "ok"},
      {R"({"kind":"cancel","amount":0,"purpose":"01","pos_no":"01","bill_no":"000042","terminal":{}})", "ok"},
      {R"({"amount":0})", "missing field `kind`"},
      {R"({"kind":"approval","purpose":"00"})", "missing field `amount`"},
      {R"({"kind":"approval","amount":1})", "missing field `purpose`"},
      {R"({"kind":"approval","amount":1,"purpose":"00","reprint":null})", "invalid type: null, expected a boolean"},
      {R"({"kind":"approval","amount":-1,"purpose":"00"})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"approval","amount":1.5,"purpose":"00"})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"kind":"approval","amount":1,"purpose":1})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"approval","amount":1,"purpose":"00","identifier":null,"issued_at":null})", "ok"},
      {R"(null)", "invalid type: null, expected struct CashReceiptSlipData"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<CashReceiptSlipData>(c.json), c.want) << c.json;

  // The amount is the largest 32-bit unsigned value. Capitals and trailing blanks must survive the
  // reading, and an empty text stays an empty text, distinct from the nullopt of the absent
  // `identifier`.
  const auto slip = read<CashReceiptSlipData>(
      R"({"kind":"Cancel ","amount":4294967295,"purpose":"01 ","approval_no":"","store_name":""})");
  EXPECT_EQ(slip.kind, "Cancel ");
  EXPECT_FALSE(slip.reprint);
  EXPECT_EQ(slip.amount, 4294967295u);
  EXPECT_EQ(slip.purpose, "01 ");
  EXPECT_EQ(slip.approval_no, "");
  EXPECT_EQ(slip.store_name, "");
  EXPECT_EQ(slip.identifier, std::nullopt);
}

}  // namespace
}  // namespace hardware::printer
