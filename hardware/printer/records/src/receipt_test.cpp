/*
 * Checks how receipts and their nested parts are read from JSON, then the figures derived from
 * them. The reading tests feed JSON text through read_outcome for exact error texts and through
 * read for the resulting members. The figure tests call the functions of receipt.h, mostly on
 * records filled in directly, with amounts chosen at the edges: rounding to the nearest unit, the
 * 32-bit limit, and subtractions that must stop at 0.
 */
#include "hardware/printer/records/receipt.h"

#include <gtest/gtest.h>

#include "read_outcome.h"

namespace hardware::printer {
namespace {

using testing::first_elements;
using testing::read;
using testing::read_outcome;

// Left without its closing brace so that receipt_with can append members.
constexpr const char* kRequiredOnly =
    R"({"order_number":"A1","items":[],"subtotal":1000,"discount":0,"total":1000,"payment_method":"카드")";

// `more` must be empty or start with a comma, since it directly follows the last required member.
std::string receipt_with(const std::string& more) { return std::string(kRequiredOnly) + more + "}"; }

// Nulls fill the tail, yet the array must reach 11 elements: in array form some optional fields
// still need their place, although an object may leave them out. With 31 elements the helper pads
// with null, and the reader must object to the length, not to the value.
TEST(ReceiptRecord, ArrayFormNeedsElevenToThirtyElements) {
  const std::string full =
      R"(["A1",[],1000,0,null,1000,"카드",null,null,null,null,null,null,null,null,null,null,null,null,null,null,)"
      R"(null,null,null,null,null,null,null,null,null])";
  for (std::size_t n = 0; n <= 31; ++n) {
    std::string want = "ok";
    if (n < 11) {
      // Elements 4 and 9 may be absent, so the reader passes over them and complains about the
      // next one: 4 elements are reported as length 5, and 9 as length 10.
      const std::size_t reported = n == 4 ? 5 : n == 9 ? 10 : n;
      want = "invalid length " + std::to_string(reported) + ", expected struct ReceiptData with 30 elements";
    } else if (n > 30) {
      want = "invalid length 31, expected fewer elements in array";
    }
    EXPECT_EQ(read_outcome<ReceiptData>(first_elements(full, n)), want) << n;
  }
  // an element is read before the length is judged
  EXPECT_EQ(read_outcome<ReceiptData>(R"(["A1",[],"1000"])"), "invalid type: string \"1000\", expected u32");
}

// A value of the wrong type is reported even when required fields are missing, as
// `{"discount":1000.0}` shows, because the values are read first. Keys must match exactly:
// `paymentMethod` is ignored as unknown, so it cannot stand in for `payment_method`. Both slip
// records accept `{}` or `[]` because none of their fields is required, while payment and discount
// lines need both of theirs.
TEST(ReceiptRecord, ObjectFormTypesAndMissingKeys) {
  struct Case {
    std::string json;
    const char* want;
  } cases[] = {
      {receipt_with(""), "ok"},
      {receipt_with(R"(,"order_id":"x","pager_number":7,"paymentMethod":null,"vat":null)"), "ok"},
      {R"({"items":[],"subtotal":1,"discount":0,"total":1})", "missing field `order_number`"},
      {R"({"order_number":"A1","items":[],"subtotal":1,"discount":0,"total":1,"paymentMethod":"카드"})",
       "missing field `payment_method`"},
      {R"({"order_number":"A1","items":[],"subtotal":1,"total":1,"payment_method":"x"})", "missing field `discount`"},
      {R"({"discount":1000.0})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"discount":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"discount":"0"})", "invalid type: string \"0\", expected u32"},
      {R"({"order_number":null,"items":[]})", "invalid type: null, expected a string"},
      {R"({"order_number":"A1","items":null})", "invalid type: null, expected a sequence"},
      {receipt_with(R"(,"hide_item_prices":1)"), "invalid type: integer `1`, expected a boolean"},
      {receipt_with(R"(,"payment_details":["a",null])"), "invalid type: null, expected a string"},
      {receipt_with(R"(,"payments":[null])"), "invalid type: null, expected struct ReceiptPaymentLine"},
      {receipt_with(R"(,"payments":[["카드"]])"), "invalid length 1, expected struct ReceiptPaymentLine with 2 elements"},
      {receipt_with(R"(,"payments":[["카드",1,2]])"), "invalid length 3, expected fewer elements in array"},
      {receipt_with(R"(,"payments":[{"label":"카드"}])"), "missing field `amount`"},
      {receipt_with(R"(,"discount_lines":[[]])"), "invalid length 0, expected struct ReceiptDiscountLine with 2 elements"},
      {receipt_with(R"(,"discount_lines":[{"amount":1}])"), "missing field `label`"},
      {receipt_with(R"(,"card_slip":"x")"), "invalid type: string \"x\", expected struct CardSlipInfo"},
      {receipt_with(R"(,"external_slip":5)"), "invalid type: integer `5`, expected struct ExternalSlipInfo"},
      {receipt_with(R"(,"card_slip":{},"external_slip":[])"), "ok"},
      {receipt_with(R"(,"card_slip":[null,null,null,null,null,null,null,null])"),
       "invalid length 8, expected fewer elements in array"},
      {receipt_with(R"(,"external_slip":["1234",1500,1])"), "invalid length 3, expected fewer elements in array"},
      {receipt_with(R"(,"card_slip":{"amount":-1})"), "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<ReceiptData>(c.json), c.want) << c.json;
}

// Name, quantity and price are required and the other four may be null or absent. Numbers are not
// converted: a quantity of 1.0 or "1" is an error. Keys are case-sensitive, so `Name` counts as a
// missing `name`.
TEST(ReceiptItemRecord, ReadsWithTheRecordGrammar) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"(["라떼",2,4500])", "ok"},
      {R"(["라떼",2,4500,null,null,null,null])", "ok"},
      {R"(["라떼",2])", "invalid length 2, expected struct ReceiptItem with 7 elements"},
      {R"([])", "invalid length 0, expected struct ReceiptItem with 7 elements"},
      {R"(["라떼",2,4500,null,null,null,null,null])", "invalid length 8, expected fewer elements in array"},
      {R"({"name":"라떼","qty":1.0,"price":1})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"name":"라떼","qty":-1,"price":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"라떼","qty":"1","price":1})", "invalid type: string \"1\", expected u32"},
      {R"({"name":null,"qty":1,"price":1})", "invalid type: null, expected a string"},
      {R"({"Name":"라떼","qty":1,"price":1})", "missing field `name`"},
      {R"({"name":"라떼","price":1})", "missing field `qty`"},
      {R"({"name":"라떼","qty":1})", "missing field `price`"},
      {R"({"name":"라떼","qty":1,"price":1,"unit_price":null,"tax_exempt":null})", "ok"},
      {R"({"name":"라떼","qty":1,"price":1,"tax_exempt":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"("라떼")", "invalid type: string \"라떼\", expected struct ReceiptItem"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<ReceiptItem>(c.json), c.want) << c.json;
}

TEST(ReceiptRecord, ReadsNestedPartsIntoTheirMembers) {
  // `items` appears twice in this text, first empty from the shared prefix; the JSON parser keeps
  // the last one. The card slip is given by position and stops after three of its fields, and the
  // external slip names just one.
  const auto receipt = read<ReceiptData>(receipt_with(
      R"(,"items":[{"name":"라떼","qty":2,"price":4500,"discount":500,"tax_exempt":true}],)"
      R"("payments":[["카드",1000]],"discount_lines":[],"card_slip":["1234-****",null,"국민"],)"
      R"("external_slip":{"points":1500},"receipt_kind":"refund","vat":null)"));
  // ASSERT instead of EXPECT, because the next lines index into the list.
  ASSERT_EQ(receipt.items.size(), 1u);
  EXPECT_EQ(receipt.items[0].discount, 500u);
  EXPECT_EQ(receipt.items[0].unit_price, std::nullopt);
  EXPECT_EQ(receipt.items[0].tax_exempt, true);
  ASSERT_TRUE(receipt.payments.has_value());
  EXPECT_EQ(receipt.payments->at(0).label, "카드");
  EXPECT_EQ(receipt.payments->at(0).amount, 1000u);
  // An empty list that was sent stays distinct from a list that was not sent.
  ASSERT_TRUE(receipt.discount_lines.has_value());
  EXPECT_TRUE(receipt.discount_lines->empty());
  ASSERT_TRUE(receipt.card_slip.has_value());
  EXPECT_EQ(receipt.card_slip->card_no, "1234-****");
  EXPECT_EQ(receipt.card_slip->installment, std::nullopt);
  EXPECT_EQ(receipt.card_slip->card_company, "국민");
  // Fields beyond the end of the short array are none, the same as the null in its second place.
  EXPECT_EQ(receipt.card_slip->message, std::nullopt);
  ASSERT_TRUE(receipt.external_slip.has_value());
  EXPECT_EQ(receipt.external_slip->points, 1500u);
  EXPECT_EQ(receipt.receipt_kind, "refund");
  // A null that was sent and a key that was not sent both read as none.
  EXPECT_EQ(receipt.vat, std::nullopt);
  EXPECT_EQ(receipt.printed_at, std::nullopt);
}

// Rounding shows best on small totals: 5 gives 10 / 11 = 0 tax, and 6 gives 11 / 11 = 1. For 10000
// it is 10005 / 11 = 909, leaving 9091. One tax amount alone is ignored, so those two rows give
// the same split as a plain total of 1000. An exempt part above the total makes the base 0 but is
// itself returned unchanged.
TEST(ReceiptFigures, TaxSplitIsDerivedUnlessBothAmountsAreSent) {
  struct Case {
    const char* more;
    TaxSplit want;
  } cases[] = {
      {R"("total":11000)", {10000, 1000, 0}},
      {R"("total":10000)", {9091, 909, 0}},
      {R"("total":5)", {5, 0, 0}},
      {R"("total":6)", {5, 1, 0}},
      {R"("total":0)", {0, 0, 0}},
      {R"("total":14000,"vat_exempt":3000)", {10000, 1000, 3000}},
      {R"("total":1000,"vat_exempt":3000)", {0, 0, 3000}},
      {R"("total":1000,"vat_taxable":9000)", {909, 91, 0}},
      {R"("total":1000,"vat":900)", {909, 91, 0}},
      {R"("total":1000,"vat_taxable":9000,"vat":900)", {9000, 900, 0}},
      // base + 5 must not wrap at the 32-bit limit
      {R"("total":4294967295)", {3904515723, 390451572, 0}},
  };
  for (const auto& c : cases) {
    // `total` is a required field and the prefix leaves it out, so each row has to supply it.
    const auto receipt = read<ReceiptData>(
        std::string(R"({"order_number":"A1","items":[],"subtotal":0,"discount":0,"payment_method":"x",)") + c.more +
        "}");
    // For the largest total, 4294967300 / 11 = 390451572; a 32-bit sum would wrap to 4 and give no
    // tax.
    EXPECT_EQ(receipt_tax_split(receipt), c.want) << c.more;
  }
}

// Sent tax amounts rule out a prepaid charge whatever the kind says. A refund or reprint also
// needs the order number prefix, including its hyphen, though nothing has to follow it. Kinds are
// compared exactly, so `Refund` does not match.
TEST(ReceiptFigures, PrepaidChargeReceiptsAreKnownByKindAndOrderNumber) {
  struct Case {
    const char* kind;  // nullptr: absent
    const char* order_number;
    bool both_vat;
    bool want;
  } cases[] = {
      {"prepaid_charge", "A1", false, true},
      {"prepaid_charge", "A1", true, false},
      {"refund", "충전환불-0012", false, true},
      {"reprint", "충전환불-", false, true},
      {"refund", "충전환불-0012", true, false},
      {nullptr, "충전환불-0012", false, false},
      {"simple", "충전환불-0012", false, false},
      {"Refund", "충전환불-0012", false, false},
      {"refund", "충전환불0012", false, false},
      {"refund", "충전환", false, false},
      {"sale", "A1", false, false},
  };
  for (const auto& c : cases) {
    ReceiptData receipt;
    receipt.order_number = c.order_number;
    if (c.kind) receipt.receipt_kind = c.kind;
    // Both are set because one amount alone would not change the answer.
    if (c.both_vat) {
      receipt.vat_taxable = 9000;
      receipt.vat = 900;
    }
    EXPECT_EQ(is_prepaid_charge_receipt(receipt), c.want) << (c.kind ? c.kind : "none") << " " << c.order_number;
  }
}

TEST(ReceiptFigures, ChangeAndRowAmountsStopAtTheirLimits) {
  ReceiptData receipt;
  receipt.total = 15500;
  // No received amount gives none, which differs from the 0 given when too little was received.
  EXPECT_EQ(receipt_change(receipt), std::nullopt);
  receipt.received_amount = 20000;
  EXPECT_EQ(receipt_change(receipt), 4500u);
  receipt.received_amount = 10000;
  EXPECT_EQ(receipt_change(receipt), 0u);

  struct Case {
    ReceiptItem item;
    std::uint32_t want;
  } cases[] = {
      {{.name = "a", .qty = 2, .price = 4500}, 9000},
      {{.name = "a", .qty = 2, .price = 4500, .unit_price = 5000}, 10000},
      {{.name = "a", .qty = 2, .price = 4500, .unit_price = 5000, .discount = 1000}, 9000},
      {{.name = "a", .qty = 1, .price = 4500, .discount = 5000}, 0},
      {{.name = "a", .qty = 0, .price = 4500}, 0},
      {{.name = "a", .qty = 2, .price = 1, .unit_price = 4294967295u}, 4294967295u},
      {{.name = "a", .qty = 2, .price = 1, .unit_price = 4294967295u, .discount = 295}, 4294967000u},
  };
  // A unit price replaces the price, so 2 at 5000 gives 10000 and not 9000. The last row shows the
  // order of steps: the product is capped at 4294967295 and then reduced by 295. Taking the
  // discount first and capping afterwards would leave 4294967295.
  for (const auto& c : cases) EXPECT_EQ(receipt_item_amount(c.item), c.want);
}

}  // namespace
}  // namespace hardware::printer
