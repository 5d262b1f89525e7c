/*
 * Checks the connect records against the real record reader, from JSON text to struct or error
 * text. A table of cases pins the exact wording for each record in object and array form,
 * including which error wins when an input has several. Two further tests look at what the table
 * cannot show: that values arrive unaltered, and that moving an access token leaves none of its
 * characters in the source object.
 */
#include "records.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// "ok", or the reader's error text.
template <class R>
std::string read_as(const char* json_text) {
  // Parsing happens inside the try, but only DecodeError is caught. A row with malformed JSON
  // therefore throws out of the test and ends it, instead of passing as an expected error text.
  try {
    (void)commands::read_record<R>(json::parse(json_text));
    return "ok";
  } catch (const commands::DecodeError& e) {
    return e.what();
  }
}

// One row: a reader, its JSON text and the result wanted from it.
struct Case {
  // A plain function pointer, so that rows for different record types fit in one array.
  std::string (*read)(const char*);
  const char* input;
  const char* expected;
};

// Each name is one instantiation of read_as, chosen by the record type, which keeps the rows
// short.
constexpr auto session = read_as<npay::Session>;
constexpr auto preview_input = read_as<npay::PreviewInput>;
constexpr auto confirmation = read_as<npay::Confirmation>;
constexpr auto preview = read_as<npay::Preview>;
constexpr auto request = read_as<npay::Request>;
constexpr auto receipt = read_as<npay::Receipt>;
constexpr auto operation = read_as<npay::Operation>;

// The first thirteen values of a Preview in table order, without brackets and without blockReason.
// Rows add the brackets and, where wanted, a fourteenth value, so the same text serves for the
// complete array, the short one and the one ending in null.
#define PREVIEW_13                                                                                                  \
  R"("pv","op","st","dev","key","0","prev","head","auth","why","hash","2026-12-16T01:00:00Z",true)"
// Adjacent literals join into one array whose fourteenth element is an empty blockReason. A new
// field in Preview needs a value here too, or the rows that expect "ok" fail.
#define PREVIEW_ARRAY "[" PREVIEW_13 R"(,"")" "]"

// Where an object has several faults, the row fixes which is reported. nlohmann::json keeps object
// keys sorted, so the keys are met in alphabetical order, not as written. A bad value or an
// unknown key is reported before a missing field, which can be known only once all keys have been
// seen.
TEST(ConnectRecords, ReadStrictlyWithTheErrorGrammar) {
  // For example, {"reason":1,"adminAuthId":2,...} complains about 2, since adminAuthId sorts
  // before reason. Likewise "aaa" is met before adminAccessToken and reported as unknown, while
  // "zzz" comes after it, so the bad token value is reported first. In {"preview":7,"consent":1}
  // the consent is at fault first. {"previewId":"p","seq":0} reports the type of seq although
  // operationId is missing too.
  const Case cases[] = {
      // Session: object and array form, missing, unknown, wrong types, lengths.
      {session, R"({"storeId":"s","deviceOrderToken":"t"})", "ok"},
      {session, R"(["s","t"])", "ok"},
      {session, R"({"storeId":"s"})", "missing field `deviceOrderToken`"},
      {session, R"({"storeId":"s","deviceOrderToken":"t","extra":1})",
       "unknown field `extra`, expected `storeId` or `deviceOrderToken`"},
      {session, R"({"StoreId":"s","deviceOrderToken":"t"})",
       "unknown field `StoreId`, expected `storeId` or `deviceOrderToken`"},
      {session, R"(["s"])", "invalid length 1, expected struct Session with 2 elements"},
      {session, R"([])", "invalid length 0, expected struct Session with 2 elements"},
      {session, R"(["s","t","u"])", "invalid length 3, expected fewer elements in array"},
      {session, "7", "invalid type: integer `7`, expected struct Session"},
      {session, R"({"storeId":5,"deviceOrderToken":"t"})", "invalid type: integer `5`, expected a string"},
      {session, R"({"storeId":null,"deviceOrderToken":"t"})", "invalid type: null, expected a string"},

      // PreviewInput: content is not checked here; key order decides.
      {preview_input, R"({"adminAccessToken":"","adminAuthId":"x","reason":""})", "ok"},
      {preview_input, R"({"adminAccessToken":"t"})", "missing field `adminAuthId`"},
      {preview_input, R"({"reason":1,"adminAuthId":2,"adminAccessToken":"t"})",
       "invalid type: integer `2`, expected a string"},
      {preview_input, R"({"aaa":1,"adminAccessToken":3})",
       "unknown field `aaa`, expected one of `adminAccessToken`, `adminAuthId`, `reason`"},
      {preview_input, R"({"zzz":1,"adminAccessToken":3})", "invalid type: integer `3`, expected a string"},
      {preview_input, "null", "invalid type: null, expected struct PreviewInput"},
      {preview_input, R"("token")", "invalid type: string \"token\", expected struct PreviewInput"},

      // Confirmation and its Preview.
      {confirmation, R"({"preview":)" PREVIEW_ARRAY R"(,"consent":false})", "ok"},
      {confirmation, "[" PREVIEW_ARRAY ",true]", "ok"},
      {confirmation, R"({"preview":7,"consent":1})", "invalid type: integer `1`, expected a boolean"},
      {confirmation, R"({"preview":7,"consent":true})", "invalid type: integer `7`, expected struct Preview"},
      {confirmation, "[[" PREVIEW_13 "],true]", "invalid length 13, expected struct Preview with 14 elements"},
      {confirmation, R"({"consent":true})", "missing field `preview`"},
      {preview, R"({"previewId":"p","seq":0})", "invalid type: integer `0`, expected a string"},
      {preview, "[" PREVIEW_13 ",null]", "invalid type: null, expected a string"},
      {preview, R"(["pv","op","st","dev","key","0","prev","head","auth","why","hash","x",null,""])",
       "invalid type: null, expected a boolean"},
      {preview, R"({"operationId":"o"})", "missing field `previewId`"},
      {preview, R"({"previewId":"","operationId":"","storeId":"","deviceTokenId":"","publicKey":"","seq":"",)"
                R"("previousHead":"","head":"","approvedByAuthId":"","reason":"","requestHash":"","expiresAt":"",)"
                R"("canSubmit":false})",
       "missing field `blockReason`"},
      {preview, R"({"Seq":"1"})",
       "unknown field `Seq`, expected one of `previewId`, `operationId`, `storeId`, `deviceTokenId`, `publicKey`, "
       "`seq`, `previousHead`, `head`, `approvedByAuthId`, `reason`, `requestHash`, `expiresAt`, `canSubmit`, "
       "`blockReason`"},
      {preview, "2.0", "invalid type: floating point `2.0`, expected struct Preview"},

      // Request: optional texts at the end; totalAmount is text.
      {request, R"({"type":"pay","orderId":"o","paymentId":"p","paymentMethod":"m","totalAmount":"100"})", "ok"},
      {request,
       R"({"type":"pay","orderId":"o","paymentId":"p","paymentMethod":"m","totalAmount":"100","approvalNo":null,)"
       R"("approvalDate":null,"transactionId":null})",
       "ok"},
      {request, R"({"type":"pay","orderId":"o","paymentId":"p","paymentMethod":"m"})", "missing field `totalAmount`"},
      {request, R"({"type":"pay","orderId":"o","paymentId":"p","paymentMethod":"m","totalAmount":100})",
       "invalid type: integer `100`, expected a string"},
      {request, R"({"type":1,"approvalNo":2})", "invalid type: integer `2`, expected a string"},
      {request, R"(["pay","o","p","m","100"])", "ok"},
      {request, R"(["pay","o","p","m","100",null,"d"])", "ok"},
      {request, R"(["pay","o","p","m"])", "invalid length 4, expected struct Request with 8 elements"},
      {request, R"(["pay","o","p","m","100","a","d","t","x"])", "invalid length 9, expected fewer elements in array"},
      {request, "{}", "missing field `type`"},
      {request, R"({"Type":"pay"})",
       "unknown field `Type`, expected one of `type`, `orderId`, `paymentId`, `paymentMethod`, `totalAmount`, "
       "`approvalNo`, `approvalDate`, `transactionId`"},

      // Receipt: totalAmount is an unsigned 64-bit integer, every field required.
      {receipt, R"(["naverpay","o","p","m",0,"a","d","t"])", "ok"},
      {receipt, R"(["naverpay","o","p","m",18446744073709551615,"a","d","t"])", "ok"},
      {receipt, R"(["naverpay","o","p","m",-1,"a","d","t"])", "invalid value: integer `-1`, expected u64"},
      {receipt, R"(["naverpay","o","p","m",1.5,"a","d","t"])", "invalid type: floating point `1.5`, expected u64"},
      {receipt, R"(["naverpay","o","p","m",1e3,"a","d","t"])", "invalid type: floating point `1000.0`, expected u64"},
      {receipt, R"(["naverpay","o","p","m","100","a","d","t"])", "invalid type: string \"100\", expected u64"},
      {receipt, R"(["naverpay","o","p","m",0,"a","d"])", "invalid length 7, expected struct Receipt with 8 elements"},
      {receipt, R"({"unknown":1})",
       "unknown field `unknown`, expected one of `provider`, `orderId`, `paymentId`, `paymentMethod`, `totalAmount`, "
       "`approvalNo`, `approvalDate`, `transactionId`"},
      {receipt, "{}", "missing field `provider`"},

      // Operation: its request in either form, errors passed on unchanged.
      {operation, R"({"provider":"naverpay","request":["pay","o","p","m","100"],"state":"begun"})", "ok"},
      {operation, R"({"provider":"naverpay","request":"pay","state":"begun"})",
       "invalid type: string \"pay\", expected struct Request"},
      {operation, R"({"provider":"naverpay","request":{"orderId":"o"},"state":"begun"})", "missing field `type`"},
      {operation, R"(["naverpay",["pay","o","p","m","100","a","d","t"]])",
       "invalid length 2, expected struct Operation with 3 elements"},
      {operation, "{}", "missing field `provider`"},
      {operation, R"({"State":"x"})", "unknown field `State`, expected one of `provider`, `request`, `state`"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed input shows which row
  // failed. The expected text is compared by content, as the left side is a std::string.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// Reading must not trim or otherwise normalize text.
TEST(ConnectRecords, ReadValuesAsSent) {
  // Seven of the eight elements: the sixth is null, the seventh has text and the eighth is absent,
  // so each way of giving an optional field occurs once.
  const auto r = commands::read_record<npay::Request>(json::parse(R"(["pay"," o ","p","m","100",null,"d"])"));
  EXPECT_EQ(r.orderId, " o ");
  EXPECT_EQ(r.approvalNo, std::nullopt);
  EXPECT_EQ(r.approvalDate, "d");
  // Left out by the short array, yet equal to the explicit null of approvalNo.
  EXPECT_EQ(r.transactionId, std::nullopt);
  const auto input =
      commands::read_record<npay::PreviewInput>(json::parse(R"({"adminAccessToken":" t ","adminAuthId":"a","reason":"r"})"));
  // The token takes the path through its own value reader, so its spaces are checked separately.
  EXPECT_EQ(input.adminAccessToken.text(), " t ");
}

// Looks at the raw bytes of the moved-from objects, since text() could be empty while the
// characters still lie in the buffer.
TEST(ConnectRecords, AMovedAccessTokenLeavesNoCopyBehind) {
  // Eight characters fit the inline buffer of the common standard libraries. A longer token would
  // sit on the heap, and the search below would find nothing whether or not it had been wiped.
  npay::AccessToken first(std::string("tok-8642"));  // short: kept inside the object
  npay::AccessToken second(std::move(first));
  EXPECT_EQ(second.text(), "tok-8642");
  // Viewing a live object as chars is allowed, and `first` stays alive until the end of the test.
  const std::string_view storage(reinterpret_cast<const char*>(&first), sizeof first);
  // Searches for the tail, not the whole token: emptying a string may overwrite just its first
  // character, leaving "ok-8642" behind, which a search for "tok-8642" would miss.
  EXPECT_EQ(storage.find("8642"), std::string_view::npos);

  npay::AccessToken third;
  // Move assignment is a separate function from the move constructor and has to clear its source
  // by itself, so it gets the same check.
  third = std::move(second);
  EXPECT_EQ(third.text(), "tok-8642");
  // A fresh view over `second`, which held the token until the assignment.
  const std::string_view storage2(reinterpret_cast<const char*>(&second), sizeof second);
  EXPECT_EQ(storage2.find("8642"), std::string_view::npos);
}

}  // namespace
