// The records as command arguments: read by CallArgs, failures wrapped as the
// web interface receives them.
#include <gtest/gtest.h>

#include <future>

#include "commands/application.h"
#include "hardware/printer/records/cash_receipt_slip.h"
#include "hardware/printer/records/closing_reports.h"
#include "hardware/printer/records/kitchen_ticket.h"
#include "hardware/printer/records/prepaid_history.h"
#include "hardware/printer/records/printer_config.h"
#include "hardware/printer/records/receipt.h"

namespace hardware::printer {
namespace {

using commands::Answer;
using commands::CallArgs;
using commands::Json;

// Sends one call through the real dispatcher and flattens the answer to a line: `ok ` with the
// result as JSON text, or `err ` with the message.
std::string invoke(commands::Application& app, const std::string& name, const char* payload) {
  std::promise<Answer> answered;
  auto future = answered.get_future();
  // The reply captures the local promise by reference, so this function has to stay alive until
  // the answer arrives. Waiting on the future ensures that, whether the reply comes during the
  // dispatch or later from another thread. A command that never replied would hang the test here.
  commands::dispatch_call(commands::Call{name, Json::parse(payload), &app, commands::Window{"main"},
                                         commands::Reply([&](Answer a) { answered.set_value(std::move(a)); })});
  const Answer answer = future.get();
  return (answer.ok() ? "ok " : "err ") + answer.text();
}

// googletest builds a new fixture for each test, so commands registered in SetUp do not carry
// over. The command bodies print nothing; they return a small piece of the decoded record as proof
// that the argument arrived.
class RecordArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    // The command and key names given here reappear in the expected error texts, so they must be
    // changed together.
    auto& table = app.commands();
    table.add_sync("print_kitchen_ticket", [](CallArgs& args) {
      const auto ticket = args.required<KitchenTicketData>("data");
      return Answer::success(Json(ticket.order_number + " x" + std::to_string(ticket.items.size())));
    });
    table.add_sync("print_receipt", [](CallArgs& args) {
      // The total is the sixth element of the array form, so getting 15500 back shows that the
      // positions line up.
      return Answer::success(Json(args.required<ReceiptData>("data").total));
    });
    table.add_sync("print_daily_report", [](CallArgs& args) {
      return Answer::success(Json(args.required<DailyReportData>("data").business_date));
    });
    table.add_sync("print_prepaid_history", [](CallArgs& args) {
      return Answer::success(Json(args.required<PrepaidHistoryReportData>("data").rows.size()));
    });
    table.add_sync("print_cash_receipt_slip", [](CallArgs& args) {
      return Answer::success(Json(args.required<CashReceiptSlipData>("data").kind));
    });
    table.add_sync("set_printer_config", [](CallArgs& args) {
      // The debug text is returned as a JSON string, which is why its quotes are escaped in the
      // expected answer.
      return Answer::success(Json(printer_list_debug_text(args.required<std::vector<PrinterEntry>>("printers"))));
    });
    table.add_sync("set_kitchen_ticket_layout", [](CallArgs& args) {
      // The text is already JSON and is passed on as it is. Wrapped in Json like the others, it
      // would come out as one quoted string, and parsing it first would lose the declaration
      // order.
      return Answer::success_json_text(commands::record_json_text(args.required<KitchenTicketLayout>("layout")));
    });
  }

  commands::Application app;
};

// A null argument and a missing one fail differently: null reaches the record reader, while a
// missing key is reported by the argument lookup. The receipt cut off after four elements is
// reported as length 5 because its fifth may be absent. A drain time of -5 fails the whole call
// here, whereas the stored reader would just drop it. The prepaid history row answers 0 because
// `rows` may be left out.
TEST_F(RecordArguments, ReachTheBodyOrFailWithTheWrappedReaderText) {
  struct Case {
    const char* command;
    const char* payload;
    const char* answer;
  } cases[] = {
      {"print_kitchen_ticket", R"({"data":{"order_number":"17","items":[{"name":"라떼","qty":1}]}})", R"(ok "17 x1")"},
      {"print_kitchen_ticket", R"({"data":{"order_number":"17"}})",
       "err invalid args `data` for command `print_kitchen_ticket`: missing field `items`"},
      {"print_kitchen_ticket", R"({"data":null})",
       "err invalid args `data` for command `print_kitchen_ticket`: invalid type: null, expected struct "
       "KitchenTicketData"},
      {"print_kitchen_ticket", R"({})",
       "err invalid args `data` for command `print_kitchen_ticket`: command print_kitchen_ticket missing required "
       "key data"},
      {"print_receipt", R"({"data":["A1",[],0,0,null,15500,"카드",null,null,null,null]})", "ok 15500"},
      {"print_receipt", R"({"data":["A1",[],0,0]})",
       "err invalid args `data` for command `print_receipt`: invalid length 5, expected struct ReceiptData with 30 "
       "elements"},
      {"print_daily_report", R"({"data":{"business_date":"2024-03-05","cash_counts":{"5만":1}}})",
       "err invalid args `data` for command `print_daily_report`: invalid value: expected key to be a number in "
       "quotes"},
      {"print_prepaid_history", R"({"data":{"start_date":"s","end_date":"e","printed_at":"p","summary":[1,2]}})",
       "ok 0"},
      {"print_cash_receipt_slip", R"({"data":{"kind":"cancel","amount":1,"purpose":"00","reprint":1}})",
       "err invalid args `data` for command `print_cash_receipt_slip`: invalid type: integer `1`, expected a "
       "boolean"},
      {"set_printer_config", R"({"printers":[["COM5",9600]]})",
       R"(ok "[PrinterEntry { port: \"COM5\", baud_rate: 9600, flow_control: None, drain_factor: None, )"
       R"(min_drain_ms: None, receipt: None, cut_mode: None, kitchen: None }]")"},
      {"set_printer_config", R"({"printers":[{"port":"COM5","baud_rate":9600,"min_drain_ms":-5}]})",
       "err invalid args `printers` for command `set_printer_config`: invalid value: integer `-5`, expected u64"},
      {"set_kitchen_ticket_layout", R"({"layout":["quad"]})",
       R"(ok {"title_size":"quad","order_type_size":"double","menu_size":"double_height","option_size":"double",)"
       R"("order_no_size":"quad","time_size":"double_height","show_separator":true})"},
      {"set_kitchen_ticket_layout", R"({"layout":{"menu_size":"Double"}})",
       "err invalid args `layout` for command `set_kitchen_ticket_layout`: unknown variant `Double`, expected one "
       "of `hide`, `normal`, `double_height`, `double`, `quad`"},
  };
  // The full text is compared, including the command and argument names wrapped around the
  // reader's own message.
  for (const auto& c : cases) EXPECT_EQ(invoke(app, c.command, c.payload), c.answer) << c.payload;
}

}  // namespace
}  // namespace hardware::printer
