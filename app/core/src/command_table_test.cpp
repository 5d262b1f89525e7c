// The native command interface as the web interface knows it: every command
// name, how it runs, and the arguments it reads in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "app_core/assembly.h"
#include "hardware/printer/commands/commands.h"
#include "printers/printer_commands.h"

namespace {

using commands::Json;
using commands::Mode;

// Spawned commands either await their body on a worker or hand their work to
// the blocking pool; both answer later, so both count as spawned here.
bool runs_inside_the_call(Mode mode) { return mode == Mode::synchronous; }

// An argument in reading order: "[app]", "[state]" or "[window]" (injected),
// or "key type" with type text, u8, u16, u32, bool, texts (list of text),
// json (any value), record or action; "?" marks an optional one.
struct Command {
  const char* name;
  bool inside_the_call;
  std::vector<std::string> arguments;
};

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // synchronous (34)
      {"speak_korean", true, {"text text", "lang text?", "fallbackText text?"}},
      {"get_local_lan_ip", true, {}},
      {"remote_support_enabled", true, {}},
      {"init_printer", true, {"[app]", "[state]"}},
      {"check_printer", true, {"[state]"}},
      {"set_printer_config", true, {"[app]", "[state]", "printers record"}},
      {"set_printer_enabled", true, {"[app]", "[state]", "enabled bool"}},
      {"set_printer_cut_mode", true, {"[app]", "[state]", "port text", "baudRate u32", "cutMode text"}},
      {"auto_detect_printer", true, {"[app]", "[state]"}},
      {"list_serial_ports", true, {}},
      {"probe_printer", true, {"port text", "baudRate u32"}},
      {"get_kitchen_ticket_layout", true, {"[state]"}},
      {"set_kitchen_ticket_layout", true, {"[app]", "[state]", "layout record"}},
      {"print_receipt", true, {"[state]", "data record"}},
      {"print_test_page", true, {"[state]"}},
      {"print_kitchen_ticket", true, {"[state]", "data record"}},
      {"print_kitchen_ticket_sample", true, {"[state]"}},
      {"print_order_ticket", true, {"[state]", "orderNumber text", "storeName text?"}},
      {"print_daily_report", true, {"[state]", "data record"}},
      {"print_monthly_report", true, {"[state]", "data record"}},
      {"print_prepaid_history", true, {"[state]", "data record"}},
      {"print_cash_receipt_slip", true, {"[state]", "data record"}},
      {"open_cash_drawer", true, {"[state]", "kickPin u8?"}},
      {"append_print_trace", true, {"[app]", "record json"}},
      {"kicc_start_ezcardca", true, {}},
      {"kicc_kill_ezcardca", true, {}},
      {"kicc_kill_ezmsr", true, {}},
      {"kicc_check_processes", true, {}},
      {"terminal_wal_load", true, {"[app]", "scope text"}},
      {"terminal_wal_write", true, {"[app]", "scope text", "record json"}},
      {"terminal_wal_clear", true, {"[app]", "scope text", "operationId text"}},
      {"npay_journal_approve", true, {"[app]", "request record", "receipt record"}},
      {"npay_checkpoint_configure", true, {"session record?"}},
      {"npay_connect_readiness", true, {}},
      // spawned (22)
      {"collect_system_info", false, {}},
      {"dt_pos_exchange", false, {"host text", "port u16", "encoding text", "frames texts", "response bool"}},
      {"remote_support_request", false, {"action action", "sessionId text?"}},
      {"check_payment_module", false, {}},
      {"request_payment", false, {"[app]", "request record"}},
      {"request_simple_payment", false, {"[app]", "amount u32", "barcodeData text", "naverpayConnect record?"}},
      {"cancel_payment",
       false,
       {"[app]", "approvalNo text", "transactionId text", "transactionDate text", "amount u32", "paymentMethod text?",
        "recoveryOperationId text?", "recoveryEffectId text?"}},
      {"request_cash_receipt", false, {"[app]", "amount u32", "purpose text"}},
      {"cancel_cash_receipt",
       false,
       {"[app]", "approvalNo text", "transactionDate text", "amount u32", "reason text?", "purpose text?",
        "identifier text?", "mode text?"}},
      {"resend_last_transaction", false, {"[app]"}},
      {"request_identifier_input", false, {"[app]", "prompt text?", "timeoutSec u32?"}},
      {"terminal_incident_put", false, {"[app]", "event json"}},
      {"terminal_incident_list", false, {"[app]", "storeId text"}},
      {"terminal_incident_acknowledge", false, {"[app]", "eventIds texts"}},
      {"npay_checkpoint_enrollment_status", false, {"[app]"}},
      {"npay_checkpoint_enrollment_preview", false, {"[app]", "[window]", "input record"}},
      {"npay_checkpoint_enrollment_confirm", false, {"[app]", "[window]", "input record"}},
      {"npay_checkpoint_enroll", false, {"[app]", "adminAccessToken text", "adminAuthId text", "reason text"}},
      {"npay_journal_begin", false, {"[app]", "operation record"}},
      {"npay_journal_begin_cancel", false, {"[app]", "request record"}},
      {"npay_journal_mark_unknown", false, {"[app]", "request record"}},
      {"npay_journal_original", false, {"[app]", "orderId text", "paymentId text"}},
  };
  return table;
}

struct Keyed {
  std::string key;
  std::string type;
};

std::vector<Keyed> keyed_arguments(const Command& command) {
  std::vector<Keyed> out;
  for (const std::string& argument : command.arguments) {
    if (argument.front() == '[') continue;
    const auto blank = argument.find(' ');
    std::string type = argument.substr(blank + 1);
    if (type.back() == '?') type.pop_back();
    out.push_back({argument.substr(0, blank), type});
  }
  return out;
}

bool injects(const Command& command, const char* argument) {
  return std::find(command.arguments.begin(), command.arguments.end(), argument) != command.arguments.end();
}

// A value that reads as the type, and one that does not (none for "json" and
// "record", whose valid values are the records' own business).
Json valid_value(const std::string& type) {
  if (type == "text") return "x";
  if (type == "u8" || type == "u16" || type == "u32") return 1;
  if (type == "bool") return true;
  if (type == "texts") return Json::array();
  if (type == "action") return "status";
  return nullptr;
}
Json wrong_value(const std::string& type) { return type == "bool" ? Json("x") : Json(true); }

std::string invoke(commands::Application& app, const std::string& name, commands::Payload payload,
                   commands::Window window = {"main"}) {
  std::promise<commands::Answer> answered;
  auto future = answered.get_future();
  commands::dispatch_call(commands::Call{name, std::move(payload), &app, window,
                                         commands::Reply([&](commands::Answer a) { answered.set_value(std::move(a)); })});
  const commands::Answer answer = future.get();
  return (answer.ok() ? "ok " : "err ") + answer.text();
}

std::string argument_error(const std::string& key, const std::string& name) {
  return "err invalid args `" + key + "` for command `" + name + "`: ";
}

TEST(CommandTable, HoldsExactlyTheFiftySixCommandsWithTheirModes) {
  std::map<std::string, bool> expected_inside_the_call;
  for (const Command& command : command_table()) expected_inside_the_call[command.name] = command.inside_the_call;
  ASSERT_EQ(expected_inside_the_call.size(), 56u);
  ASSERT_EQ(std::count_if(command_table().begin(), command_table().end(),
                          [](const Command& c) { return c.inside_the_call; }),
            34);

  auto app = app_core::assemble_application({});
  std::map<std::string, bool> registered;
  for (const auto* entry : app->commands().entries()) registered[entry->name] = runs_inside_the_call(entry->mode);
  EXPECT_EQ(registered, expected_inside_the_call);

  // Names by length, as the dispatcher compares them: 12 to 34 bytes, none of
  // length 26, 28, 30, 31 or 32, at most eight of one length.
  std::map<std::size_t, int> by_length;
  for (const auto& [name, inside] : registered) ++by_length[name.size()];
  EXPECT_EQ(by_length.begin()->first, 12u);
  EXPECT_EQ(by_length.rbegin()->first, 34u);
  for (std::size_t missing : {26u, 28u, 30u, 31u, 32u}) EXPECT_EQ(by_length.count(missing), 0u) << missing;
  for (const auto& [length, count] : by_length) EXPECT_LE(count, 8) << length;
  const std::map<std::size_t, int> expected_lengths = {{12, 2}, {13, 3}, {14, 1}, {15, 4}, {16, 2}, {17, 2},
                                                       {18, 8}, {19, 5}, {20, 7}, {21, 3}, {22, 6}, {23, 2},
                                                       {24, 1}, {25, 5}, {27, 1}, {29, 1}, {33, 1}, {34, 2}};
  EXPECT_EQ(by_length, expected_lengths);
}

// The commands that open a serial port or change the printer configuration
// take turns on the printers' queue; every other command runs beside them.
TEST(CommandTable, ThePrintersCommandsTakeTurnsOnAQueueOfTheirOwn) {
  auto app = app_core::assemble_application({});
  std::vector<std::string> printers;
  for (const auto* entry : app->commands().entries()) {
    if (entry->queue == commands::CommandQueue::printers) printers.push_back(entry->name);
  }
  std::sort(printers.begin(), printers.end());
  EXPECT_EQ(printers, (std::vector<std::string>{
                          "auto_detect_printer", "check_printer", "get_kitchen_ticket_layout", "init_printer",
                          "open_cash_drawer", "print_cash_receipt_slip", "print_daily_report", "print_kitchen_ticket",
                          "print_kitchen_ticket_sample", "print_monthly_report", "print_order_ticket",
                          "print_prepaid_history", "print_receipt", "print_test_page", "probe_printer",
                          "set_kitchen_ticket_layout", "set_printer_config", "set_printer_cut_mode",
                          "set_printer_enabled"}));
}

// Each keyed argument is reached in its place: a call whose earlier keys read
// well and whose later ones are all wrong fails on exactly that key, so no
// body runs. A bytes payload fails on the first keyed argument, optional or not.
TEST(CommandTable, ReadsEveryCommandsKeyedArgumentsInTheirOrder) {
  auto app = app_core::assemble_application({});
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  for (const Command& command : command_table()) {
    const std::vector<Keyed> keyed = keyed_arguments(command);
    if (keyed.empty()) continue;
    EXPECT_EQ(invoke(*app, command.name, bytes),
              argument_error(keyed[0].key, command.name) + "command " + command.name + " expected a value for key " +
                  keyed[0].key + " but the IPC call used a bytes payload");

    Json payload = Json::object();
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      if (keyed[i].type != "json") {
        Json attempt = payload;
        for (std::size_t later = i; later < keyed.size(); ++later) attempt[keyed[later].key] = wrong_value(keyed[later].type);
        EXPECT_TRUE(invoke(*app, command.name, attempt).starts_with(argument_error(keyed[i].key, command.name)))
            << command.name << " " << attempt.dump();
      }
      payload[keyed[i].key] = valid_value(keyed[i].type);
      if (keyed[i].type == "record") break;  // a valid record is its own Part's
    }
  }
}

// The injected [state] and [window] stand before every keyed argument: without
// the managed printer configuration, or from a webview that is not its
// window's own, a call fails there, whatever its payload.
TEST(CommandTable, InjectsStateAndWindowBeforeTheKeyedArguments) {
  commands::Application bare;  // no managed state at all
  hardware::printer::register_printers_commands(bare.commands());
  hardware::printer::register_printer_setup_commands(bare.commands());
  hardware::printer::register_print_commands(bare.commands());
  auto app = app_core::assemble_application({});
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  int with_state = 0, with_window = 0;
  for (const Command& command : command_table()) {
    if (injects(command, "[state]")) {
      ++with_state;
      EXPECT_TRUE(invoke(bare, command.name, bytes)
                      .starts_with(std::string("err state not managed for field `state` on command `") + command.name +
                                   "`"))
          << command.name;
    }
    if (injects(command, "[window]")) {
      ++with_window;
      EXPECT_EQ(invoke(*app, command.name, bytes, commands::Window{"main", /*own_webview=*/false}),
                std::string("err the calling webview of command `") + command.name +
                    "` is not the window's own webview");
    }
  }
  EXPECT_EQ(with_state, 18);
  EXPECT_EQ(with_window, 2);
}

}  // namespace
