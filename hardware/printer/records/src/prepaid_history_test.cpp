/*
 * Checks the prepaid history report: its reading from JSON, with its rows and summary, and the
 * count of rows that were not sent. Arrays are cut to each length and objects varied key by key,
 * with the exact outcome text compared. Two full readings then show which defaults fill the gaps,
 * and the last test works on structs alone.
 */
#include "hardware/printer/records/prepaid_history.h"

#include <gtest/gtest.h>

#include "read_outcome.h"

namespace hardware::printer {
namespace {

using testing::first_elements;
using testing::read;
using testing::read_outcome;

// The closing brace is left to history_with, which first appends more keys, each with its leading
// comma. An empty summary is enough here because its fields all have defaults.
constexpr const char* kRequired = R"({"start_date":"2024-03-01","end_date":"2024-03-31","printed_at":"14:07","summary":{})";

std::string history_with(const std::string& more) { return std::string(kRequired) + more + "}"; }

TEST(PrepaidHistoryRecord, ArrayFormsReportTheFirstRequiredFieldMissing) {
  const std::string full = R"([null,null,"2024-03-01","2024-03-31",null,false,"14:07",null,0,[],[]])";
  for (std::size_t n = 0; n <= 12; ++n) {
    // The required elements are at indices 2, 3, 6 and 10. Five elements, for example, lack the
    // one at 6 and are reported as 6. As the last element, the summary, is required, only the full
    // 11 are accepted.
    const std::size_t reported = n <= 2 ? 2 : n == 3 ? 3 : n <= 6 ? 6 : 10;
    std::string want = "invalid length " + std::to_string(reported) +
                       ", expected struct PrepaidHistoryReportData with 11 elements";
    if (n == 11) want = "ok";
    if (n == 12) want = "invalid length 12, expected fewer elements in array";
    EXPECT_EQ(read_outcome<PrepaidHistoryReportData>(first_elements(full, n)), want) << n;
  }

  const std::string row = R"(["03-05 14:07","충전",50000,150000,"홍길동","010-****-5678","이벤트"])";
  for (std::size_t n = 0; n <= 8; ++n) {
    std::string want = "ok";
    // The first four elements of a row are required, so a shorter array is reported with its own
    // length; the three texts after them may be cut off.
    if (n < 4) want = "invalid length " + std::to_string(n) + ", expected struct PrepaidHistoryReportRow with 7 elements";
    if (n == 8) want = "invalid length 8, expected fewer elements in array";
    EXPECT_EQ(read_outcome<PrepaidHistoryReportRow>(first_elements(row, n)), want) << n;
  }
  EXPECT_EQ(read_outcome<PrepaidHistoryReportSummary>("[]"), "ok");
  EXPECT_EQ(read_outcome<PrepaidHistoryReportSummary>("[0,0,0,0,0,0]"),
            "invalid length 6, expected fewer elements in array");
}

// A row's `user_name` may be left out but not null, whereas `customer_label` and `cashier` may be
// null. Row amounts are signed 64-bit integers and may be negative; the summary's amounts and
// `total_count` are unsigned 32-bit ones and may not.
TEST(PrepaidHistoryRecord, ObjectFormTypesAndMissingKeys) {
  struct Case {
    std::string json;
    const char* want;
  } cases[] = {
      {history_with(""), "ok"},
      {R"({"start_date":"s","end_date":"e","printed_at":"p"})", "missing field `summary`"},
      {R"({"end_date":"e","summary":{}})", "missing field `start_date`"},
      {history_with(R"(,"single_customer":null)"), "invalid type: null, expected a boolean"},
      {history_with(R"(,"rows":null)"), "invalid type: null, expected a sequence"},
      {history_with(R"(,"total_count":-1)"), "invalid value: integer `-1`, expected u32"},
      {history_with(R"(,"summary":{"use_amount":-1})"), "invalid value: integer `-1`, expected u32"},
      {history_with(R"(,"summary":{"charge":null})"), "invalid type: null, expected u32"},
      {history_with(R"(,"summary":"x")"), "invalid type: string \"x\", expected struct PrepaidHistoryReportSummary"},
      {history_with(R"(,"rows":[7])"), "invalid type: integer `7`, expected struct PrepaidHistoryReportRow"},
      {history_with(R"(,"rows":[{"datetime":"d","type_label":"t","amount":1.5,"balance_after":0}])"),
       "invalid type: floating point `1.5`, expected i64"},
      {history_with(R"(,"rows":[{"datetime":"d","type_label":"t","amount":9223372036854775808,"balance_after":0}])"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {history_with(R"(,"rows":[{"datetime":"d","type_label":"t","amount":-5000}])"), "missing field `balance_after`"},
      {history_with(R"(,"rows":[{"datetime":"d","type_label":"t","amount":0,"balance_after":0,"user_name":null}])"),
       "invalid type: null, expected a string"},
      {history_with(R"(,"customer_label":null,"cashier":null,"store_name":null)"), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<PrepaidHistoryReportData>(c.json), c.want) << c.json;
}

TEST(PrepaidHistoryRecord, DefaultsFillWhatIsLeftOut) {
  // The amount is the lowest signed 64-bit value, and the balance may be below zero too.
  const auto report = read<PrepaidHistoryReportData>(history_with(
      R"(,"rows":[{"datetime":"03-05 14:07","type_label":"사용","amount":-9223372036854775808,"balance_after":-5000}])"));
  EXPECT_FALSE(report.single_customer);
  EXPECT_EQ(report.total_count, 0u);
  EXPECT_EQ(report.customer_label, std::nullopt);
  ASSERT_EQ(report.rows.size(), 1u);
  EXPECT_EQ(report.rows[0].amount, INT64_MIN);
  EXPECT_EQ(report.rows[0].balance_after, -5000);
  // Absent row texts become empty strings, while the report's absent `customer_label` becomes
  // nullopt.
  EXPECT_EQ(report.rows[0].user_name, "");
  EXPECT_EQ(report.rows[0].reason, "");

  // The summary is a short array here: its two values go to `charge` and `use_amount`, and the
  // rest stay 0.
  const auto from_array = read<PrepaidHistoryReportData>(
      R"([null,null,"s","e",null,true,"p",null,3,[],[150000,20000]])");
  EXPECT_EQ(from_array.summary.charge, 150000u);
  EXPECT_EQ(from_array.summary.use_amount, 20000u);
  EXPECT_EQ(from_array.summary.manual_add, 0u);
  EXPECT_EQ(from_array.summary.refund, 0u);
}

TEST(PrepaidHistoryFigures, RowsLeftOutCountWhatWasNotSent) {
  struct Case {
    std::uint32_t total_count;
    std::size_t rows;
    // With a total of 0 and 5 rows the difference would be negative, and it must be 0 and not
    // wrap.
    std::uint32_t want;
  } cases[] = {{120, 100, 20}, {100, 100, 0}, {0, 5, 0}, {3, 0, 3}, {4294967295u, 1, 4294967294u}};
  for (const auto& c : cases) {
    PrepaidHistoryReportData report;
    report.total_count = c.total_count;
    // Only the number of rows matters to rows_left_out, so default rows will do.
    report.rows.resize(c.rows);
    EXPECT_EQ(rows_left_out(report), c.want) << c.total_count << " " << c.rows;
  }
}

}  // namespace
}  // namespace hardware::printer
