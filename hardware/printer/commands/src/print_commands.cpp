#include <functional>

#include "hardware/printer/commands/commands.h"
#include "hardware/printer/layouts/layouts.h"
#include "platform/clock.h"
#include "printers/config_store.h"
#include "printers/dispatch.h"
#include "printers/printer_commands.h"
#include "printers/targets.h"

namespace hardware::printer {
namespace {

using PrintResult = platform::Result<std::string>;

constexpr const char* kPrintingSkipped = "프린터 비활성화 POS — 출력 생략";
constexpr const char* kDrawerSkipped = "프린터 비활성화 POS — 돈통 오픈 생략";
constexpr const char* kKitchenRefused = "PRINTER_DISABLED: 프린터 비활성화 POS — 주방 빌지 출력 불가";

// The receipt that the settings screen prints to show how receipts look: one
// item, the store header, the Wi-Fi notice and a card slip.
ReceiptData test_page_receipt() {
  return ReceiptData{
      .order_number = "TEST-001",
      .items = {ReceiptItem{.name = "(HOT)카페 라떼",
                            .qty = 1,
                            .price = 3600,
                            .unit_price = 3600,
                            .discount = 0,
                            .options = "M",
                            .tax_exempt = std::nullopt}},
      .subtotal = 3600,
      .discount = 0,
      .discount_lines = std::nullopt,
      .total = 3600,
      .payment_method = "신용카드",
      .payment_details = std::nullopt,
      .printed_at = std::nullopt,
      .receipt_kind = std::nullopt,
      .store_name = "미렐룬드 세종한누리점",
      .store_branch = std::nullopt,
      .store_address = "세종특별자치시 한누리대로 2130, 1층",
      .store_phone = "044-123-4567",
      .store_biz_number = "123-45-67890",
      .store_owner = "김하늘",
      .store_wifi_ssid = "Mirelund_Guest",
      // A made-up password: the test page shows where the shop's own goes.
      .store_wifi_password = std::string("coffee") + std::to_string(2024) + "!!",
      .table_no = std::nullopt,
      .pos_no = "02",
      .bill_no = "000001",
      .cashier = "박소연",
      .vat_taxable = std::nullopt,
      .vat = std::nullopt,
      .vat_exempt = std::nullopt,
      .received_amount = std::nullopt,
      .payments = std::vector<ReceiptPaymentLine>{{"신용카드", 3600}},
      .card_slip = CardSlipInfo{.card_no = "5137-****-****-763*",
                                .installment = "일시불",
                                .card_company = "롯데카드",
                                .acquirer = "롯데카드",
                                .approval_no = "23104105",
                                .amount = 3600,
                                .message = "KICC전송"},
      .external_slip = std::nullopt,
      .hide_item_prices = std::nullopt,
  };
}

// The order the kitchen sample prints: every element of a ticket once.
KitchenTicketData sample_kitchen_order() {
  return KitchenTicketData{
      .order_number = "SAMPLE-99",
      .items = {KitchenItem{.name = "[ICE] 아메리카노", .qty = 2, .options = "샷추가\n시럽 추가"},
                KitchenItem{.name = "[HOT] 카페라떼", .qty = 1, .options = "L\n두유 변경"}},
      .store_name = std::nullopt,
      .order_type = "[포장]",
      .ticket_title = "[ 테스트 출력 ]",
      .customer_name = "홍길동",
      .customer_phone = "010-****-5678",
      .pickup_eta = "15분 후 도착 예정",
      .customer_request = "빨대 꽂아주세요, 캐리어에 담아주세요",
  };
}

// The configured printers, copied under the configuration lock; none when
// printing is switched off on this station. The lock is released before
// anything is built or sent, so a change made meanwhile applies to the next
// document.
std::optional<std::vector<PrinterEntry>> printers_when_enabled(PrinterConfigState& state) {
  std::lock_guard lock(state.lock);
  if (!state.config.enabled) return std::nullopt;
  return state.config.printers;
}

// Receipts, reports, slips and the drawer: the receipt printers take what
// `build` makes; nothing is built when printing is off or no printer is chosen.
PrintResult print_on_receipt_printers(PrinterConfigState& state, const PrintEnvironment& environment,
                                      const char* switched_off, const std::function<std::string()>& build) {
  auto printers = printers_when_enabled(state);
  if (!printers) return std::string(switched_off);
  auto targets = receipt_targets(std::move(*printers));
  if (!targets) return platform::Error{targets.error()};
  return dispatch_print_job(environment, std::move(*targets), build());
}

// The order-number slip is called out at the counter: every configured
// printer takes it, whatever its flags, one per entry.
PrintResult print_on_every_printer(PrinterConfigState& state, const PrintEnvironment& environment,
                                   const std::function<std::string()>& build) {
  auto printers = printers_when_enabled(state);
  if (!printers) return std::string(kPrintingSkipped);
  return dispatch_print_job(environment, std::move(*printers), build());
}

// Kitchen tickets choose their printers and copy the layout under the
// configuration lock, then build and send without it.
PrintResult print_kitchen_order(PrinterConfigState& state, const PrintEnvironment& environment,
                                const platform::Clock& clock, const KitchenTicketData& order,
                                const PrintResult& switched_off) {
  std::vector<PrinterEntry> targets;
  KitchenTicketLayout layout;
  {
    std::lock_guard lock(state.lock);
    if (!state.config.enabled) return switched_off;
    targets = kitchen_targets(state.config.printers);
    layout = state.config.kitchen_ticket_layout;
  }
  return dispatch_print_job(environment, std::move(targets), build_kitchen_ticket(order, layout, clock));
}

// ESC p m 25 250: a 50 ms pulse on drawer pin 5 when the kick pin is 1, on
// pin 2 otherwise.
std::string drawer_pulse(std::optional<std::uint8_t> kick_pin) {
  return std::string{'\x1b', 'p', kick_pin == 1 ? '\x01' : '\x00', '\x19', '\xfa'};
}

commands::Answer text_answer(const PrintResult& result) {
  return result ? commands::Answer::success(nlohmann::json(*result)) : commands::Answer::failure(result.error());
}

PrintEnvironment print_environment(commands::CallArgs& args) {
  return PrintEnvironment{serial_device_dir(args.app())};
}

PrintResult print_receipt(PrinterConfigState& state, const PrintEnvironment& environment,
                          const platform::Clock& clock, const ReceiptData& receipt) {
  return print_on_receipt_printers(state, environment, kPrintingSkipped,
                                   [&] { return build_receipt(receipt, clock); });
}

// A document of the receipt printers built from its `data` record alone.
template <class Record>
void add_report(commands::CommandTable& table, std::string_view name, std::string (*build)(const Record&)) {
  table.add_sync(name, [build](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    const auto report = args.required<Record>("data");
    return text_answer(
        print_on_receipt_printers(state, print_environment(args), kPrintingSkipped, [&] { return build(report); }));
  }, commands::CommandQueue::printers);
}

}  // namespace

void register_print_commands(commands::CommandTable& table) {
  table.add_sync("print_receipt", [](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    const auto receipt = args.required<ReceiptData>("data");
    return text_answer(print_receipt(state, print_environment(args), args.state<platform::Clock>(), receipt));
  }, commands::CommandQueue::printers);
  table.add_sync("print_test_page", [](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    return text_answer(
        print_receipt(state, print_environment(args), args.state<platform::Clock>(), test_page_receipt()));
  }, commands::CommandQueue::printers);
  add_report(table, "print_daily_report", build_daily_report);
  add_report(table, "print_monthly_report", build_monthly_report);
  table.add_sync("print_kitchen_ticket", [](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    const auto order = args.required<KitchenTicketData>("data");
    return text_answer(print_kitchen_order(state, print_environment(args), args.state<platform::Clock>(), order,
                                           platform::Error{kKitchenRefused}));
  }, commands::CommandQueue::printers);
  table.add_sync("print_kitchen_ticket_sample", [](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    return text_answer(print_kitchen_order(state, print_environment(args), args.state<platform::Clock>(),
                                           sample_kitchen_order(), std::string(kPrintingSkipped)));
  }, commands::CommandQueue::printers);
  table.add_sync("print_order_ticket", [](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    const auto order_number = args.required<std::string>("orderNumber");
    const auto store_name = args.optional<std::string>("storeName");
    const auto& clock = args.state<platform::Clock>();
    return text_answer(print_on_every_printer(state, print_environment(args), [&] {
      return build_order_number_slip(store_name, order_number, clock);
    }));
  }, commands::CommandQueue::printers);
  add_report(table, "print_prepaid_history", build_prepaid_history_report);
  add_report(table, "print_cash_receipt_slip", build_cash_receipt_slip);
  table.add_sync("open_cash_drawer", [](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    const auto kick_pin = args.optional<std::uint8_t>("kickPin");
    return text_answer(
        print_on_receipt_printers(state, print_environment(args), kDrawerSkipped, [&] { return drawer_pulse(kick_pin); }));
  }, commands::CommandQueue::printers);
}

}  // namespace hardware::printer
