// Every printed document and the drawer pulse as the printers receive them:
// which printers take what, in which bytes, and what the commands answer.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/call_text.h"
#include "hardware/printer/layouts/layouts.h"
#include "hardware/printer/layouts/printer_text.h"
#include "station_test_support.h"

namespace hardware::printer::test {
namespace {

using namespace std::chrono_literals;

// Three bytes of the modern cut, 1D 56 01, followed by the two of the legacy cut, 1B 69. Entries
// without a cut_mode are expected to send both, which is where the 5 added to many expected sizes
// below comes from.
const char* const kBothCut = "\x1d\x56\x01\x1b\x69";
const char* const kLegacyCut = "\x1b\x69";
const char* const kModernCut = "\x1d\x56\x01";

// Entries that drain at once, so that a test sends many documents quickly.
std::string printer(const std::string& port, const std::string& options = "") {
  // Options are pasted right after the last field, so a non-empty text must begin with its own
  // comma, as in ,"receipt":true. Flags that are not passed stay absent from the JSON, and the
  // command's defaults for absent flags are then what the test exercises.
  return R"({"port":")" + port + R"(","baud_rate":115200,"min_drain_ms":0)" + options + "}";
}

// Takes entries that are already JSON text and keeps their order. The tests rely on that order,
// because answers name the ports in the order of the configured entries.
std::string printers_config(const std::vector<std::string>& printers, bool enabled = true) {
  std::string list;
  for (const auto& p : printers) list += (list.empty() ? "" : ",") + p;
  return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"printers":[)" + list + "]}";
}

// Parses through the same reader type that turns call arguments into records, so defaults for
// absent fields are filled in alike on the expected side and on the printed side.
template <class T>
T record(const char* json) {
  return commands::ValueReader<T>::read(nlohmann::json::parse(json));
}

// Documents that print a time must be built with the station's fixed instant, or the byte
// comparison with what the command printed would fail.
platform::Clock clock_at_now() { return platform::Clock::fixed(*platform::parse_rfc3339(kNow)); }

// The EUC-KR bytes of a text as a document line holds them.
std::string encoded(std::string_view text) {
  // The line builder ends each line with CR LF. Those two bytes are cut off so that the result can
  // be searched for in the middle of a line, or joined with an ending the test writes itself.
  std::string line;
  push_encoded_line(line, text);
  return line.substr(0, line.size() - 2);
}

// The records here hold just a few fields and zero totals. They are valid as they stand, and the
// long-record test parses the same texts again and fills in the lists and store texts.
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

// What one run produced. The answer holds one line per call, while received holds only the bytes
// that arrived during that run.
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
    // A fake printer keeps everything it ever received. Remembering the sizes first lets one
    // printer serve several runs in a test, with each run seeing only its own bytes.
    std::vector<std::size_t> before;
    for (const auto* p : printers) before.push_back(p->received().size());
    Printed printed{invoke(lines), {}};
    for (std::size_t i = 0; i < printers.size(); ++i) {
      // An expected size of 0 means that the printer should stay silent. There is no byte count to
      // wait for, so only the pause below gives stray output time to show up.
      if (expected_sizes[i] > 0) {
        // The wait is for a total count, hence the old size plus the new bytes. The expected size
        // is a lower bound: output that runs longer is still collected whole and then fails the
        // comparison in the test.
        EXPECT_TRUE(printers[i]->wait_for(before[i] + expected_sizes[i]));
      }
    }
    std::this_thread::sleep_for(100ms);  // nothing more arrives
    // Read only after the pause, so bytes beyond the expected size are part of the result instead
    // of leaking into the next run.
    for (std::size_t i = 0; i < printers.size(); ++i) printed.received.push_back(printers[i]->received().substr(before[i]));
    return printed;
  }

  // Args is pasted in as JSON text, not quoted. The newline ends the call, so several results can
  // be joined into one input and are answered in turn.
  std::string line(const std::string& command, const std::string& args = "{}") {
    return R"({"cmd":")" + command + R"(","args":)" + args + "}\n";
  }
};

// COM1 is marked for receipts and kept out of the kitchen, COM2 has only a cut mode. Receipt
// documents and the drawer pulse therefore go to COM1 alone, the kitchen ticket to COM2 alone and
// the order slip to both. The different cuts show that each entry's own setting is applied:
// "legacy" gives two bytes, "cut" gives three.
TEST_F(PrintCommands, EachDocumentReachesItsOwnPrintersAsLaidOutFollowedByTheirCut) {
  testkit::FakePrinter com1, com2;
  folder_.link("COM1", com1.pty());
  folder_.link("COM2", com2.pty());
  save_config(printers_config({printer("COM1", R"(,"receipt":true,"kitchen":false,"cut_mode":"legacy")"),
                               printer("COM2", R"(,"cut_mode":"cut")")}));
  const auto clock = clock_at_now();
  // Built once for both printers: the body is the same on each, and only the cut appended to it
  // differs. The nullopt stands for the storeName null in the call.
  const std::string slip = build_order_number_slip(std::nullopt, "A-17", clock);
  // An empty expected text means that this printer must receive nothing. The drawer pulse in the
  // table is built with an explicit length of 5, because its third byte is zero and a plain C
  // string would end there.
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
    // The sizes come from the expected bytes, so a silent printer gets 0 and is not waited for.
    const Printed printed = run(c.call, {&com1, &com2}, {c.com1.size(), c.com2.size()});
    EXPECT_EQ(printed.answer, done(c.answer));
    EXPECT_EQ(printed.received[0], c.com1);
    EXPECT_EQ(printed.received[1], c.com2);
  }
}

// With two entries, one that says nothing about receipts and one that refuses them, no printer
// counts as the receipt printer. Each receipt document and the drawer pulse must then fail without
// a byte sent, rather than fall back to some printer.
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
  // All calls go in as one input and the answers are compared as one text. This also proves that a
  // failed call does not stop the ones after it.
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
  // Ten bytes in all: the five of the pulse with pin byte 01, then the five of the double cut,
  // since this entry names no cut mode.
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

// The printer is connected and marked for receipts, so the enabled flag alone explains the
// silence. Skipped documents answer ok, but a real kitchen ticket answers err, so the caller
// learns that the order did not reach the kitchen. The kitchen sample carries no order and is
// skipped like the rest.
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
  // Calls and answers are gathered in the same order, because the joined text is compared line
  // against line.
  for (const auto& [call, answer] : cases) {
    lines += call;
    expected += answer + "\n";
  }
  // An expected size of 0 still leaves the pause inside run, which would catch a document sent in
  // spite of the switch.
  const Printed printed = run(lines, {&com1}, {0});
  EXPECT_EQ(printed.answer, expected);
  EXPECT_EQ(printed.received[0], "");
}

// Covers how kitchen targets are chosen: entries of one port are merged, entries with kitchen
// false are left out, and if that leaves nobody the ticket goes to all entries.
TEST_F(PrintCommands, AKitchenTicketPrintsOncePerPort) {
  testkit::FakePrinter com1, com2;
  folder_.link("COM1", com1.pty());
  folder_.link("COM2", com2.pty());
  // The default layout is used for the expected ticket, which matches the configurations saved
  // here because they set no kitchen layout.
  const std::string ticket = build_kitchen_ticket(record<KitchenTicketData>(kKitchen), KitchenTicketLayout{}, clock_at_now());
  const std::string call = line("print_kitchen_ticket", std::string(R"({"data":)") + kKitchen + "}");

  // Two kitchen entries of one port: the receipt printer's entry (and its
  // cut) stays. A printer marked not for the kitchen gets nothing.
  save_config(printers_config({printer("COM1", R"(,"cut_mode":"legacy")"),
                               R"({"port":"COM1","baud_rate":9600,"min_drain_ms":0,"receipt":true})",
                               printer("COM2", R"(,"kitchen":false)")}));
  // The first COM1 entry would cut with two bytes and the second with five. Expecting the ticket
  // plus 5 shows that the later entry won through its receipt flag, not through its place in the
  // list.
  Printed printed = run(call, {&com1, &com2}, {ticket.size() + 5, 0});
  EXPECT_EQ(printed.answer, done("COM1"));
  EXPECT_EQ(printed.received, (std::vector<std::string>{ticket + kBothCut, ""}));
  // The dropped duplicate is visible only in the log: the answer names COM1 once. The speeds are
  // listed in the order of the entries, 115200 before 9600.
  EXPECT_NE(home_.log().find("[프린터] 주방 티켓: COM1 중복 등록(보레이트 115200/9600) — 1회만 출력\n"),
            std::string::npos)
      << home_.log();

  // No kitchen printer at all: every printer, so that no order is lost.
  save_config(printers_config({printer("COM1", R"(,"kitchen":false)"), printer("COM2", R"(,"kitchen":false)")}));
  printed = run(call, {&com1, &com2}, {ticket.size() + 5, ticket.size() + 5});
  EXPECT_EQ(printed.answer, done("COM1, COM2"));
  EXPECT_EQ(printed.received, (std::vector<std::string>{ticket + kBothCut, ticket + kBothCut}));
}

// The sample's content is fixed inside the command, so the test looks for its texts one by one
// instead of comparing the whole document.
TEST_F(PrintCommands, TheKitchenSampleShowsEveryElementInTheStoredLayout) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(printers_config({printer("COM1", R"(,"cut_mode":"modern")")}));
  // 400 is only a minimum to wait for, not the exact size. The pause in run collects the rest of
  // the sample, including the cut that is checked at its end.
  std::string sample = run(line("print_kitchen_ticket_sample"), {&com1}, {400}).received[0];
  for (const char* text : {"[ 테스트 출력 ]", "[포장]", "15분 후 도착 예정", "홍길동", "010-****-5678", "[ICE] 아메리카노",
                           "샷추가", "시럽 추가", "[HOT] 카페라떼", "L", "두유 변경", "빨대 꽂아주세요, 캐리어에 담아주세요"}) {
    EXPECT_NE(sample.find(encoded(text)), std::string::npos) << text;
  }
  // GS ! sets the character size in ESC/POS, with the width in the high half of the byte and the
  // height in the low half, each stored as the factor less one. 33 hex is therefore four times
  // wide and high, the size in the default layout.
  EXPECT_NE(sample.find("\x1d!\x33SAMPLE-99\r\n"), std::string::npos);
  EXPECT_TRUE(sample.ends_with(kModernCut));

  // The layout goes in through its own command and the next sample is printed without passing it
  // again, so the new size can only come from the stored configuration. "double" becomes 11 hex,
  // twice the width and height.
  EXPECT_TRUE(call("set_kitchen_ticket_layout", R"({"layout":{"order_no_size":"double"}})").starts_with(R"({"ok":)"));
  sample = run(line("print_kitchen_ticket_sample"), {&com1}, {400}).received[0];
  EXPECT_NE(sample.find("\x1d!\x11SAMPLE-99\r\n"), std::string::npos);
}

// Only kickPin 1 selects the second pin. An absent value, null, 0 and numbers out of range such as
// 5 or 255 all give pin byte 00. The entries also show that "LEGACY" is read regardless of case
// and that "full" yields the modern cut.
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
    // The pin is added as a single char, which keeps a zero byte in the string. Written inside the
    // literal, it would end the text after two bytes.
    const std::string pulse = std::string("\x1bp") + pin + "\x19\xfa";
    // The sizes are the five pulse bytes plus each printer's cut: 5 + 5, 5 + 2 and 5 + 3.
    const Printed printed = run(line("open_cash_drawer", args), {&com1, &com2, &com3}, {10, 7, 8});
    EXPECT_EQ(printed.answer, done("COM1, COM2, COM3"));
    EXPECT_EQ(printed.received, (std::vector<std::string>{pulse + kBothCut, pulse + kLegacyCut, pulse + kModernCut}));
  }
}

// The only entry has no receipt flag, so this also relies on the rule that a lone printer takes
// receipts.
TEST_F(PrintCommands, TheTestPagePrintsTheSampleReceiptOnTheReceiptPrinter) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(printers_config({printer("COM1")}));
  // 600 is a lower bound to wait for; the page itself may be longer. The exact bytes are not
  // compared, only chosen texts and the ending.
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

// Unlike kitchen tickets, order slips are not merged by port: two entries of COM1 give two slips
// and the answer names the port twice. Receipt and kitchen flags set to false do not keep an entry
// out, and an empty order number is still printed.
TEST_F(PrintCommands, TheOrderSlipGoesToEveryEntryEvenOfOnePort) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(printers_config({printer("COM1", R"(,"receipt":false,"kitchen":false)"),
                               R"({"port":"COM1","baud_rate":9600,"min_drain_ms":0,"cut_mode":"legacy"})"}));
  // The expected total in the run below is two slips plus 7 bytes, five for the double cut of the
  // first entry and two for the legacy cut of the second.
  const std::string slip = build_order_number_slip("본점", "", clock_at_now());
  const Printed printed = run(line("print_order_ticket", R"({"orderNumber":"","storeName":"본점"})"), {&com1},
                              {2 * slip.size() + 7});
  EXPECT_EQ(printed.answer, done("COM1, COM1"));
  // The entries take the port in turn; each slip is followed by its own cut.
  const std::string& received = printed.received[0];
  // Either entry may get the port first, so both orders are accepted. What must not happen is a
  // mix of the two jobs, such as both slips followed by both cuts.
  EXPECT_TRUE(received == slip + kBothCut + slip + kLegacyCut || received == slip + kLegacyCut + slip + kBothCut)
      << received.size();
}

// `count` characters of Korean text, as a customer or a menu would write it.
std::string korean(std::size_t count) {
  // Each syllable here takes three bytes in UTF-8, which is why the size divided by 3 below gives
  // the number of characters. A word with ASCII letters in this list would break that count.
  const std::string words[] = {"얼음", "적게", "시럽", "빼고", "따뜻하게", "포장"};
  std::string text;
  std::size_t length = 0;
  for (std::size_t i = 0; length < count; ++i) {
    const std::string& word = words[i % 6];
    const std::size_t word_length = word.size() / 3;
    // A word counts with the space after it. When the pair no longer fits, dots fill the remainder
    // so that the length is exact: for 10, three words take 9 characters and one dot follows. For
    // 12, four words fit exactly and the text ends in a space.
    if (length + word_length + 1 > count) {
      text += std::string(count - length, '.');
      break;
    }
    text += word + " ";
    length += word_length + 1;
  }
  return text;
}

// The longest records a shop really sends (a 1,000-character request, 150
// item lines, a 200-character item name, 200 prepaid rows, long store texts)
// are taken and printed whole, byte for byte as laid out, on every print
// command.
TEST_F(PrintCommands, TheLongestRealRecordsPrintWhole) {
  using nlohmann::json;
  testkit::FakePrinter com1, com2;
  folder_.link("COM1", com1.pty());
  folder_.link("COM2", com2.pty());
  save_config(printers_config({printer("COM1", R"(,"receipt":true,"kitchen":false,"drain_factor":0.01)"),
                               printer("COM2", R"(,"drain_factor":0.01)")}));
  const auto clock = clock_at_now();

  // The kitchen record is built from nothing, whereas the others start from the short records
  // above and have their lists and texts replaced.
  json kitchen = {{"order_number", "A-150"}, {"customer_name", "김하늘"}, {"pickup_eta", "15분 후 도착 예정"},
                  {"customer_request", korean(1000)}, {"items", json::array()}};
  json receipt = json::parse(kReceipt);
  receipt["items"] = json::array();
  receipt["store_name"] = korean(200);
  receipt["store_address"] = korean(200);
  receipt["payment_details"] = json::array({korean(200), korean(200)});
  for (int i = 1; i <= 150; ++i) {
    // One name of 200 characters sits in the middle of the list, so the lines before and after it
    // must also survive. The other names carry their number, which lets the check at the end find
    // item 150.
    const std::string name = i == 75 ? korean(200) : "[ICE] 아메리카노 " + std::to_string(i);
    // Kitchen options are separated by line breaks, receipt options by commas, so both forms are
    // covered with long texts.
    kitchen["items"].push_back({{"name", name}, {"qty", 2}, {"options", "샷추가\n시럽 추가\n" + korean(12)}});
    receipt["items"].push_back({{"name", name}, {"qty", 2}, {"price", 4500}, {"options", "샷추가, 시럽 추가, " + korean(12)}});
  }
  json daily = json::parse(kDaily);
  daily["store_name"] = korean(200);
  for (int i = 0; i < 20; ++i) daily["terminals"].push_back({{"label", korean(200)}, {"order_count", 3}, {"total_sales", 9000}});
  json monthly = json::parse(kMonthly);
  monthly["store_name"] = korean(200);
  for (int day = 1; day <= 31; ++day) {
    monthly["days"].push_back({{"date", "2026-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day)},
                               {"total_sales", 1234567}, {"order_count", 321}});
  }
  json prepaid = json::parse(kPrepaid);
  // Kept equal to the number of rows added below, so the record agrees with itself.
  prepaid["total_count"] = 200;
  for (int i = 0; i < 200; ++i) {
    prepaid["rows"].push_back({{"datetime", "2026-03-14 09:20:11"}, {"type_label", "충전"}, {"amount", 50000},
                               {"balance_after", 120000}, {"user_name", "홍길동"}, {"user_phone", "010-1234-5678"},
                               {"reason", korean(100)}});
  }
  json slip = json::parse(kCashSlip);
  slip["store_name"] = korean(200);
  slip["store_owner"] = korean(200);
  const std::string order_number = korean(100);
  const std::string store_name = korean(200);

  // The expected document is read back from a dump of the same JSON that goes into the call, so
  // both sides start from identical text.
  auto data_call = [&](const std::string& command, const json& data) { return line(command, json{{"data", data}}.dump()); };
  // Each case watches one printer. The order slip goes to both ports, so its answer names both,
  // while only the bytes on COM2 are compared.
  struct Case {
    std::string call;
    std::string document;
    const testkit::FakePrinter* printer;
    std::string port;
  } cases[] = {
      {data_call("print_kitchen_ticket", kitchen),
       build_kitchen_ticket(record<KitchenTicketData>(kitchen.dump().c_str()), KitchenTicketLayout{}, clock), &com2,
       "COM2"},
      {data_call("print_receipt", receipt), build_receipt(record<ReceiptData>(receipt.dump().c_str()), clock), &com1,
       "COM1"},
      {data_call("print_daily_report", daily), build_daily_report(record<DailyReportData>(daily.dump().c_str())), &com1,
       "COM1"},
      {data_call("print_monthly_report", monthly),
       build_monthly_report(record<MonthlyReportData>(monthly.dump().c_str())), &com1, "COM1"},
      {data_call("print_prepaid_history", prepaid),
       build_prepaid_history_report(record<PrepaidHistoryReportData>(prepaid.dump().c_str())), &com1, "COM1"},
      {data_call("print_cash_receipt_slip", slip),
       build_cash_receipt_slip(record<CashReceiptSlipData>(slip.dump().c_str())), &com1, "COM1"},
      {line("print_order_ticket", json{{"orderNumber", order_number}, {"storeName", store_name}}.dump()),
       build_order_number_slip(store_name, order_number, clock), &com2, "COM1, COM2"},
  };
  // This is the middle part of the mark that a shortened document carries, enough to find it in
  // any of them.
  const std::string cut_mark = encoded("출력 한도 초과");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.substr(0, 40));
    // Without this check a document shortened by the builder would still match what was printed,
    // because both come from the same code, and the test would pass without proving anything about
    // length.
    EXPECT_EQ(c.document.find(cut_mark), std::string::npos);
    const Printed printed = run(c.call, {c.printer}, {c.document.size() + 5});
    EXPECT_EQ(printed.answer, done(c.port));
    EXPECT_EQ(printed.received[0], c.document + kBothCut);
  }
  // The texts stand whole on the paper: the request, the long item name, every item line.
  const std::string ticket = build_kitchen_ticket(record<KitchenTicketData>(kitchen.dump().c_str()), KitchenTicketLayout{}, clock);
  // The request is found as one unbroken run of bytes up to its line end, so no line break is
  // inserted into it even at 1,000 characters.
  EXPECT_NE(ticket.find(encoded(korean(1000)) + "\r\n"), std::string::npos);
  EXPECT_NE(ticket.find(encoded(korean(200) + " x2")), std::string::npos);
  EXPECT_NE(ticket.find(encoded("[ICE] 아메리카노 150 x2")), std::string::npos);
  EXPECT_NE(ticket.find("A-150\r\n"), std::string::npos);
}

// A ticket far beyond any real order (100 items named in 300 emoji each,
// which EUC-KR lacks) is printed, not refused: cut at 48 KiB with the mark
// that tells the kitchen something is missing, and its order number.
TEST_F(PrintCommands, ATicketBeyondTheDocumentBoundsIsCutWithAMarkNotRefused) {
  using nlohmann::json;
  testkit::FakePrinter com2;
  folder_.link("COM2", com2.pty());
  save_config(printers_config({printer("COM2", R"(,"drain_factor":0.01)")}));
  std::string name;
  // Each emoji takes four bytes in UTF-8, so one name is 1,200 bytes and the hundred items hold
  // about 120,000 bytes of names, well over the bound.
  for (int i = 0; i < 300; ++i) name += "😀";
  json ticket = {{"order_number", "E-1"}, {"items", json::array()}};
  for (int i = 0; i < 100; ++i) ticket["items"].push_back({{"name", name}, {"qty", 1}});
  const std::string document =
      build_kitchen_ticket(record<KitchenTicketData>(ticket.dump().c_str()), KitchenTicketLayout{}, clock_at_now());
  // The closing part in order: the mark, the order number between ESC E 1 and ESC E 0, which
  // switch bold on and off, and four line ends. The literal is split before E because E is a hex
  // digit and would otherwise be read into the escape. The zero byte is added as its own string,
  // since it would end a literal.
  const std::string ending = encoded("*** 출력 한도 초과: 이하 생략 ***") + "\r\n\x1b" "E\x01" +
                             encoded("주문번호 E-1") + "\r\n\x1b" "E" + std::string(1, '\0') + "\r\n\r\n\r\n\r\n";
  EXPECT_TRUE(document.ends_with(ending));
  // The bound covers the closing part as well, so the builder has to leave room for it. The cut is
  // added later and is not counted, hence the 5 extra bytes expected from the printer.
  EXPECT_LE(document.size(), 48u * 1024);
  const Printed printed = run(line("print_kitchen_ticket", json{{"data", ticket}}.dump()), {&com2}, {document.size() + 5});
  EXPECT_EQ(printed.answer, done("COM2"));
  EXPECT_EQ(printed.received[0], document + kBothCut);
}

// A call is read only up to 4 MiB, a wide margin over the largest real
// record (about 32 KB): a longer one is answered with its refusal and prints
// nothing; one within the bound is read and printed, cut at the document's
// bounds.
TEST_F(PrintCommands, ACallLongerThanTheInputBoundIsRefusedUnread) {
  testkit::FakePrinter com2;
  folder_.link("COM2", com2.pty());
  save_config(printers_config({printer("COM2", R"(,"drain_factor":0.01)")}));
  // Each item takes 20 bytes and a comma, so 190,000 items make about 3.99 million bytes and
  // 210,000 about 4.41 million, one on each side of the 4,194,304 in the refusal.
  auto ticket = [](std::size_t items) {
    std::string data = R"({"order_number":"B-1","items":[)";
    for (std::size_t i = 0; i < items; ++i) data += i ? R"(,{"name":"A","qty":1})" : R"({"name":"A","qty":1})";
    return data + "]}";
  };
  const std::string within = line("print_kitchen_ticket", R"({"data":)" + ticket(190'000) + "}");
  const std::string beyond = line("print_kitchen_ticket", R"({"data":)" + ticket(210'000) + "}");
  // These two guard the test itself: if the bound or the item text changes, they stop it before it
  // compares the wrong case. The extra 1 allows for the newline, so the call is too long even
  // without it.
  ASSERT_LT(within.size(), commands::kMaxCallTextBytes);
  ASSERT_GT(beyond.size(), commands::kMaxCallTextBytes + 1);

  // The refused call comes first, so the accepted one after it also shows that an oversized input
  // leaves the next call readable.
  const Printed refused = run(beyond, {&com2}, {0});
  EXPECT_EQ(refused.answer, R"({"err":"invalid args `args` for command `print_kitchen_ticket`: input longer than )"
                            R"(4194304 bytes"})"
                            "\n");
  EXPECT_EQ(refused.received[0], "");
  const std::string document = build_kitchen_ticket(record<KitchenTicketData>(ticket(190'000).c_str()),
                                                    KitchenTicketLayout{}, clock_at_now());
  // Makes sure that the accepted call really is one whose document gets shortened: passing the
  // input bound does not mean that everything fits on the paper.
  EXPECT_NE(document.find(encoded("*** 출력 한도 초과: 이하 생략 ***")), std::string::npos);
  const Printed printed = run(within, {&com2}, {document.size() + 5});
  EXPECT_EQ(printed.answer, done("COM2"));
  EXPECT_EQ(printed.received[0], document + kBothCut);
}

}  // namespace
}  // namespace hardware::printer::test
