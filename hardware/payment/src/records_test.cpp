/*
 * Checks the JSON readers of the two payment records, through both the object and the array form.
 * Successful reads compare the fields; failed ones go through error_of and compare the exact error
 * text, so a changed wording breaks these tests.
 */
#include "payment/records.h"

#include <gtest/gtest.h>

namespace {

using commands::Json;
using hardware::payment::NaverpayConnectIdentifiers;
using hardware::payment::PaymentRequest;

// Returns the decoder's message, or "(read)" when nothing was thrown, so an input wrongly accepted
// shows up as a text mismatch. Only DecodeError is caught; the JSON passed in has to be well
// formed.
template <class T>
std::string error_of(const char* json) {
  try {
    commands::ValueReader<T>::read(Json::parse(json));
  } catch (const commands::DecodeError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(PaymentRequestReader, ReadsAnObjectOrAnArrayOfThree) {
  // The extra key "other" must be ignored, unlike a fourth array element, which is an error.
  auto object = commands::ValueReader<PaymentRequest>::read(
      Json::parse(R"({"amount":1000,"payment_method":"credit","installment":3,"other":[1]})"));
  EXPECT_EQ(object.amount, 1000u);
  EXPECT_EQ(object.payment_method, "credit");
  EXPECT_EQ(object.installment, 3u);
  auto no_installment = commands::ValueReader<PaymentRequest>::read(Json::parse(R"({"amount":0,"payment_method":"easy","installment":null})"));
  // An explicit null and a missing key both leave the installment unset; this case has the null.
  EXPECT_EQ(no_installment.installment, std::nullopt);
  auto array = commands::ValueReader<PaymentRequest>::read(Json::parse(R"([1000,"credit",null])"));
  EXPECT_EQ(array.amount, 1000u);
  EXPECT_EQ(array.payment_method, "credit");
  EXPECT_EQ(array.installment, std::nullopt);
}

// The rows cover missing keys, wrong types, numbers out of range, wrong array lengths and values
// that are neither object nor array. 4294967296 is one more than a u32 can hold, and -1 is one
// less; both are integers, so they count as an invalid value, not an invalid type.
TEST(PaymentRequestReader, NamesWhatIsWrong) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"payment_method":"credit"})", "missing field `amount`"},
      {R"({"amount":1})", "missing field `payment_method`"},
      {R"({"amount":"1000","payment_method":"credit"})", "invalid type: string \"1000\", expected u32"},
      {R"({"amount":4294967296,"payment_method":"credit"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"amount":-1,"payment_method":"credit"})", "invalid value: integer `-1`, expected u32"},
      {R"({"amount":1,"payment_method":"credit","installment":"3"})", "invalid type: string \"3\", expected u32"},
      {R"([1000,"credit"])", "invalid length 2, expected struct PaymentRequest with 3 elements"},
      {R"([1000,"credit",null,4])", "invalid length 4, expected fewer elements in array"},
      {R"("credit")", "invalid type: string \"credit\", expected struct PaymentRequest"},
      {"null", "invalid type: null, expected struct PaymentRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<PaymentRequest>(c.json), c.error) << c.json;
}

// Both fields are texts, so a swap would go unnoticed by the types; the differing values catch it
// in either form.
TEST(NaverpayConnectIdentifiersReader, ReadsTwoTextsByKeyOrPosition) {
  auto object = commands::ValueReader<NaverpayConnectIdentifiers>::read(
      Json::parse(R"({"merchantId":"M-1","terminalId":"T_2","x":1})"));
  EXPECT_EQ(object.merchant_id, "M-1");
  EXPECT_EQ(object.terminal_id, "T_2");
  auto array = commands::ValueReader<NaverpayConnectIdentifiers>::read(Json::parse(R"(["M","T"])"));
  EXPECT_EQ(array.merchant_id, "M");
  EXPECT_EQ(array.terminal_id, "T");
  EXPECT_EQ(error_of<NaverpayConnectIdentifiers>(R"({"merchantId":"M"})"), "missing field `terminalId`");
  // The snake-case key is not an alias: it is ignored as unknown, and merchantId is then reported
  // missing.
  EXPECT_EQ(error_of<NaverpayConnectIdentifiers>(R"({"merchant_id":"M","terminalId":"T"})"),
            "missing field `merchantId`");
  EXPECT_EQ(error_of<NaverpayConnectIdentifiers>(R"(["M"])"),
            "invalid length 1, expected struct NaverpayConnectIdentifiers with 2 elements");
  EXPECT_EQ(error_of<NaverpayConnectIdentifiers>("5"), "invalid type: integer `5`, expected struct NaverpayConnectIdentifiers");
}

}  // namespace
