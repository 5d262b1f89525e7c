// Every printed document and the drawer pulse as the printers receive them:
// which printers take what, in which bytes, and what the commands answer.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hardware/printer/layouts/layouts.h"
#include "hardware/printer/layouts/printer_text.h"
#include "station_test_support.h"

namespace hardware::printer::test {
namespace {

using namespace std::chrono_literals;

const char* const kBothCut = "\x1d\x56\x01\x1b\x69";
const char* const kLegacyCut = "\x1b\x69";
const char* const kModernCut = "\x1d\x56\x01";

// Entries that drain at once, so that a test sends many documents quickly.
std::string printer(const std::string& port, const std::string& options = "") {
  return R"({"port":")" + port + R"(","baud_rate":115200,"min_drain_ms":0)" + options + "}";
}

std::string printers_config(const std::vector<std::string>& printers, bool enabled = true) {
  std::string list;
  for (const auto& p : printers) list += (list.empty() ? "" : ",") + p;
  return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"printers":[)" + list + "]}";
}

template <class T>
T record(const char* json) {
  return commands::ValueReader<T>::read(nlohmann::json::parse(json));
}

platform::Clock clock_at_now() { return platform::Clock::fixed(*platform::parse_rfc3339(kNow)); }

// The EUC-KR bytes of a text as a document line holds them.
std::string encoded(std::string_view text) {
  std::string line;
  push_encoded_line(line, text);
  return line.substr(0, line.size() - 2);
}

const char* const kReceipt =
    R"({"order_number":"A-17","items":[{"name":"아이스 아메리카노","qty":2,"price":4500}],"subtotal":9000,)"
    R"("discount":0,"total":9000,"payment_method":"현금","printed_at":"2026-03-14 09:20"})";
const char* const kDaily =
    R"({"business_date":"2026-03-14","closed_at":"2026-03-14 22:00","opening_cash":100000,"total_sales":0,)"
    R"("total_orders":0,"cash_sales":0,"card_sales":0,"easy_sales":0,"refund_amount":0,"refund_count":0,)"
    R"("expected_close_cash":100000,"terminals":[]})";
const char* const kMonthly =
    R"({"month":"2026-03","printed_at":"2026-03-31 23:00","total_sales":0,"total_orders":0,"cash_sales":0,)"
    R"("card_sales":0,"easy_sales":0,"refund_amount":0,"refund_count":0,"days":[]})";
const char* const kPrepaid =
    R"({"start_date":"2026-03-01","end_date":"2026-03-14","single_customer":false,"printed_at":"2026-03-14 09:26",)"
    R"("total_count":0,"rows":[],"summary":{"charge":0,"use_amount":0,"manual_add":0,"manual_deduct":0,"refund":0}})";
const char* const kCashSlip = R"({"kind":"issue","amount":5000,"purpose":"00","identifier":"010-****-1234"})";
const char* const kKitchen = R"({"order_number":"17","items":[{"name":"카페라떼","qty":1,"options":"샷추가"}]})";

// The answer line of a document that all its printers printed.
std::string done(const std::string& ports) { return R"({"ok":"출력 완료 ()" + ports + ")\"}\n"; }

struct Printed {
  std::string answer;
  std::vector<std::string> received;  // by printer, in the order given
};

class PrintCommands : public Station {
 protected:
  // Runs the lines and collects what each printer received meanwhile; the
  // commands answer only after their printers are done.
  Printed run(const std::string& lines, const std::vector<const testkit::FakePrinter*>& printers,
              const std::vector<std::size_t>& expected_sizes) {
    std::vector<std::size_t> before;
    for (const auto* p : printers) before.push_back(p->received().size());
    Printed printed{invoke(lines), {}};
    for (std::size_t i = 0; i < printers.size(); ++i) {
      if (expected_sizes[i] > 0) {
        EXPECT_TRUE(printers[i]->wait_for(before[i] + expected_sizes[i]));
      }
    }
    std::this_thread::sleep_for(100ms);  // nothing more arrives
    for (std::size_t i = 0; i < printers.size(); ++i) printed.received.push_back(printers[i]->received().substr(before[i]));
    return printed;
  }

  std::string line(const std::string& command, const std::string& args = "{}") {
    return R"({"cmd":")" + command + R"(","args":)" + args + "}\n";
  }
};

TEST_F(PrintCommands, EachDocumentReachesItsOwnPrintersAsLaidOutFollowedByTheirCut) {
  testkit::FakePrinter com1, com2;
  folder_.link("COM1", com1.pty());
  folder_.link("COM2", com2.pty());
  save_config(printers_config({printer("COM1", R"(,"receipt":true,"kitchen":false,"cut_mode":"legacy")"),
                               printer("COM2", R"(,"cut_mode":"cut")")}));
  const auto clock = clock_at_now();
  const std::string slip = build_order_number_slip(std::nullopt, "A-17", clock);
  struct Case {
    std::string call;
    std::string answer;
    std::string com1;
    std::string com2;
  } cases[] = {
      {line("print_receipt", std::string(R"({"data":)") + kReceipt + "}"), "COM1",
       build_receipt(record<ReceiptData>(kReceipt), clock) + kLegacyCut, ""},
      {line("print_daily_report", std::string(R"({"data":)") + kDaily + "}"), "COM1",
       build_daily_report(record<DailyReportData>(kDaily)) + kLegacyCut, ""},
      {line("print_monthly_report", std::string(R"({"data":)") + kMonthly + "}"), "COM1",
       build_monthly_report(record<MonthlyReportData>(kMonthly)) + kLegacyCut, ""},
      {line("print_prepaid_history", std::string(R"({"data":)") + kPrepaid + "}"), "COM1",
       build_prepaid_history_report(record<PrepaidHistoryReportData>(kPrepaid)) + kLegacyCut, ""},
      {line("print_cash_receipt_slip", std::string(R"({"data":)") + kCashSlip + "}"), "COM1",
       build_cash_receipt_slip(record<CashReceiptSlipData>(kCashSlip)) + kLegacyCut, ""},
      {line("open_cash_drawer"), "COM1", std::string("\x1bp\x00\x19\xfa", 5) + kLegacyCut, ""},
      {line("print_kitchen_ticket", std::string(R"({"data":)") + kKitchen + "}"), "COM2", "",
       build_kitchen_ticket(record<KitchenTicketData>(kKitchen), KitchenTicketLayout{}, clock) + kModernCut},
      // The order-number slip is called out at the counter: every printer.
      {line("print_order_ticket", R"({"orderNumber":"A-17","storeName":null})"), "COM1, COM2", slip + kLegacyCut,
       slip + kModernCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const Printed printed = run(c.call, {&com1, &com2}, {c.com1.size(), c.com2.size()});
    EXPECT_EQ(printed.answer, done(c.answer));
    EXPECT_EQ(printed.received[0], c.com1);
    EXPECT_EQ(printed.received[1], c.com2);
  }
}

TEST_F(PrintCommands, ReceiptDocumentsNeedAReceiptPrinterAmongSeveral) {
  testkit::FakePrinter com1, com2;
  folder_.link("COM1", com1.pty());
  folder_.link("COM2", com2.pty());
  save_config(printers_config({printer("COM1"), printer("COM2", R"(,"receipt":false)")}));
  const std::vector<std::string> calls = {
      line("print_receipt", std::string(R"({"data":)") + kReceipt + "}"),
      line("print_test_page"),
      line("print_daily_report", std::string(R"({"data":)") + kDaily + "}"),
      line("print_monthly_report", std::string(R"({"data":)") + kMonthly + "}"),
      line("print_prepaid_history", std::string(R"({"data":)") + kPrepaid + "}"),
      line("print_cash_receipt_slip", std::string(R"({"data":)") + kCashSlip + "}"),
      line("open_cash_drawer", R"({"kickPin":1})"),
  };
  std::string lines, expected;
  for (const auto& call : calls) {
    lines += call;
    expected += R"({"err":"영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요."})" "\n";
  }
  const Printed printed = run(lines, {&com1, &com2}, {0, 0});
  EXPECT_EQ(printed.answer, expected);
  EXPECT_EQ(printed.received, (std::vector<std::string>{"", ""}));

  // A lone printer takes receipts whatever its flag says.
  save_config(printers_config({printer("COM2", R"(,"receipt":false)")}));
  const std::string drawer = std::string("\x1bp\x01\x19\xfa", 5) + kBothCut;
  EXPECT_EQ(run(line("open_cash_drawer", R"({"kickPin":1})"), {&com2}, {drawer.size()}).received[0], drawer);

  // Without printers the order slip and the kitchen tickets have no target;
  // the receipt documents fail on the receipt rule first.
  save_config(printers_config({}));
  EXPECT_EQ(invoke(line("print_order_ticket", R"({"orderNumber":"1"})") +
                   line("print_kitchen_ticket", std::string(R"({"data":)") + kKitchen + "}") +
                   line("print_kitchen_ticket_sample") + line("print_cash_receipt_slip", std::string(R"({"data":)") + kCashSlip + "}")),
            R"({"err":"설정된 프린터가 없습니다. 프린터 설정을 확인하세요."})" "\n"
            R"({"err":"설정된 프린터가 없습니다. 프린터 설정을 확인하세요."})" "\n"
            R"({"err":"설정된 프린터가 없습니다. 프린터 설정을 확인하세요."})" "\n"
            R"({"err":"영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요."})" "\n");
}

TEST_F(PrintCommands, WithPrintingSwitchedOffNothingIsSentAndOnlyTheKitchenTicketFails) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(printers_config({printer("COM1", R"(,"receipt":true)")}, false));
  const char* const skipped = R"({"ok":"프린터 비활성화 POS — 출력 생략"})";
  const std::pair<std::string, std::string> cases[] = {
      {line("print_receipt", std::string(R"({"data":)") + kReceipt + "}"), skipped},
      {line("print_test_page"), skipped},
      {line("print_daily_report", std::string(R"({"data":)") + kDaily + "}"), skipped},
      {line("print_monthly_report", std::string(R"({"data":)") + kMonthly + "}"), skipped},
      {line("print_prepaid_history", std::string(R"({"data":)") + kPrepaid + "}"), skipped},
      {line("print_cash_receipt_slip", std::string(R"({"data":)") + kCashSlip + "}"), skipped},
      {line("print_order_ticket", R"({"orderNumber":"1","storeName":"본점"})"), skipped},
      {line("print_kitchen_ticket_sample"), skipped},
      {line("print_kitchen_ticket", std::string(R"({"data":)") + kKitchen + "}"),
       R"({"err":"PRINTER_DISABLED: 프린터 비활성화 POS — 주방 빌지 출력 불가"})"},
      {line("open_cash_drawer"), R"({"ok":"프린터 비활성화 POS — 돈통 오픈 생략"})"},
  };
  std::string lines, expected;
  for (const auto& [call, answer] : cases) {
    lines += call;
    expected += answer + "\n";
  }
  const Printed printed = run(lines, {&com1}, {0});
  EXPECT_EQ(printed.answer, expected);
  EXPECT_EQ(printed.received[0], "");
}

TEST_F(PrintCommands, AKitchenTicketPrintsOncePerPort) {
  testkit::FakePrinter com1, com2;
  folder_.link("COM1", com1.pty());
  folder_.link("COM2", com2.pty());
  const std::string ticket = build_kitchen_ticket(record<KitchenTicketData>(kKitchen), KitchenTicketLayout{}, clock_at_now());
  const std::string call = line("print_kitchen_ticket", std::string(R"({"data":)") + kKitchen + "}");

  // Two kitchen entries of one port: the receipt printer's entry (and its
  // cut) stays. A printer marked not for the kitchen gets nothing.
  save_config(printers_config({printer("COM1", R"(,"cut_mode":"legacy")"),
                               R"({"port":"COM1","baud_rate":9600,"min_drain_ms":0,"receipt":true})",
                               printer("COM2", R"(,"kitchen":false)")}));
  Printed printed = run(call, {&com1, &com2}, {ticket.size() + 5, 0});
  EXPECT_EQ(printed.answer, done("COM1"));
  EXPECT_EQ(printed.received, (std::vector<std::string>{ticket + kBothCut, ""}));
  EXPECT_NE(home_.log().find("[프린터] 주방 티켓: COM1 중복 등록(보레이트 115200/9600) — 1회만 출력\n"),
            std::string::npos)
      << home_.log();

  // No kitchen printer at all: every printer, so that no order is lost.
  save_config(printers_config({printer("COM1", R"(,"kitchen":false)"), printer("COM2", R"(,"kitchen":false)")}));
  printed = run(call, {&com1, &com2}, {ticket.size() + 5, ticket.size() + 5});
  EXPECT_EQ(printed.answer, done("COM1, COM2"));
  EXPECT_EQ(printed.received, (std::vector<std::string>{ticket + kBothCut, ticket + kBothCut}));
}

TEST_F(PrintCommands, TheKitchenSampleShowsEveryElementInTheStoredLayout) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(printers_config({printer("COM1", R"(,"cut_mode":"modern")")}));
  std::string sample = run(line("print_kitchen_ticket_sample"), {&com1}, {400}).received[0];
  for (const char* text : {"[ 테스트 출력 ]", "[포장]", "15분 후 도착 예정", "홍길동", "010-****-5678", "[ICE] 아메리카노",
                           "샷추가", "시럽 추가", "[HOT] 카페라떼", "L", "두유 변경", "빨대 꽂아주세요, 캐리어에 담아주세요"}) {
    EXPECT_NE(sample.find(encoded(text)), std::string::npos) << text;
  }
  EXPECT_NE(sample.find("\x1d!\x33SAMPLE-99\r\n"), std::string::npos);
  EXPECT_TRUE(sample.ends_with(kModernCut));

  EXPECT_TRUE(call("set_kitchen_ticket_layout", R"({"layout":{"order_no_size":"double"}})").starts_with(R"({"ok":)"));
  sample = run(line("print_kitchen_ticket_sample"), {&com1}, {400}).received[0];
  EXPECT_NE(sample.find("\x1d!\x11SAMPLE-99\r\n"), std::string::npos);
}

TEST_F(PrintCommands, TheDrawerPulseSelectsItsPinAndEachPrinterAddsItsCut) {
  testkit::FakePrinter com1, com2, com3;
  folder_.link("COM1", com1.pty());
  folder_.link("COM2", com2.pty());
  folder_.link("COM3", com3.pty());
  save_config(printers_config({printer("COM1", R"(,"receipt":true)"),
                               printer("COM2", R"(,"receipt":true,"cut_mode":"LEGACY")"),
                               printer("COM3", R"(,"receipt":true,"cut_mode":"full")")}));
  const std::pair<const char*, char> cases[] = {
      {"{}", '\x00'}, {R"({"kickPin":null})", '\x00'}, {R"({"kickPin":1})", '\x01'},
      {R"({"kickPin":0})", '\x00'}, {R"({"kickPin":5})", '\x00'}, {R"({"kickPin":255})", '\x00'},
  };
  for (const auto& [args, pin] : cases) {
    SCOPED_TRACE(args);
    const std::string pulse = std::string("\x1bp") + pin + "\x19\xfa";
    const Printed printed = run(line("open_cash_drawer", args), {&com1, &com2, &com3}, {10, 7, 8});
    EXPECT_EQ(printed.answer, done("COM1, COM2, COM3"));
    EXPECT_EQ(printed.received, (std::vector<std::string>{pulse + kBothCut, pulse + kLegacyCut, pulse + kModernCut}));
  }
}

TEST_F(PrintCommands, TheTestPagePrintsTheSampleReceiptOnTheReceiptPrinter) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(printers_config({printer("COM1")}));
  const Printed printed = run(line("print_test_page"), {&com1}, {600});
  EXPECT_EQ(printed.answer, done("COM1"));
  const std::string& page = printed.received[0];
  for (const char* text : {"(HOT)카페 라떼", "미렐룬드 ", "044-123-4567", "123-45-67890", "Mirelund_Guest",
                           "5137-****-****-763*", "일시불", "롯데카드", "23104105", "KICC전송"}) {
    EXPECT_NE(page.find(encoded(text)), std::string::npos) << text;
  }
  EXPECT_EQ(page.find("TEST-001"), std::string::npos);  // no receipt prints its order number
  EXPECT_TRUE(page.ends_with(kBothCut));
}

TEST_F(PrintCommands, TheOrderSlipGoesToEveryEntryEvenOfOnePort) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(printers_config({printer("COM1", R"(,"receipt":false,"kitchen":false)"),
                               R"({"port":"COM1","baud_rate":9600,"min_drain_ms":0,"cut_mode":"legacy"})"}));
  const std::string slip = build_order_number_slip("본점", "", clock_at_now());
  const Printed printed = run(line("print_order_ticket", R"({"orderNumber":"","storeName":"본점"})"), {&com1},
                              {2 * slip.size() + 7});
  EXPECT_EQ(printed.answer, done("COM1, COM1"));
  // The entries take the port in turn; each slip is followed by its own cut.
  const std::string& received = printed.received[0];
  EXPECT_TRUE(received == slip + kBothCut + slip + kLegacyCut || received == slip + kLegacyCut + slip + kBothCut)
      << received.size();
}

}  // namespace
}  // namespace hardware::printer::test
