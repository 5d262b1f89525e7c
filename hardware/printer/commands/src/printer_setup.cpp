/*
 * Loads, changes and checks the printer configuration and registers the commands that do so. At
 * start init_printer fills PrinterConfigState from the saved configuration or, without one, from
 * detection; the setting commands then edit that shared state, save it and answer with a fresh
 * look at the ports. Handlers at the end read the arguments, call one of these functions and turn
 * its result into JSON. All of them are registered on the printers queue.
 */
#include "commands/application.h"
#include "detection.h"
#include "hardware/printer/commands/commands.h"
#include "printers/config_store.h"
#include "printers/job_timing.h"
#include "printers/ports.h"
#include "printers/printer_commands.h"
#include "printers/printer_log.h"

namespace hardware::printer {
namespace {

// Passed to checked_status only at start. After a change in the settings kNoPrinterConnected is
// passed instead, and a cut mode change passes no message.
constexpr const char* kSavedNotReachable = "저장된 프린터에 연결할 수 없습니다. 전원/케이블을 확인해주세요.";

const char* bool_text(bool value) { return value ? "true" : "false"; }

// Carries no ports and no error: being switched off is a choice, not a failure, and callers return
// this without checking a port.
PrinterStatus switched_off_status() { return PrinterStatus{false, false, {}, std::nullopt}; }

// The saved configuration goes into the state whatever the printers answer:
// a printer switched off tonight is back tomorrow.
PrinterStatus init_printer(commands::Application& app, PrinterConfigState& state, const SerialDeviceDir& dir) {
  // Detection runs only when nothing could be loaded. A saved configuration whose printers do not
  // answer never leads to it, so the shop's settings are not replaced by whatever is plugged in.
  auto loaded = load_printer_config(app);
  if (!loaded) {
    printer_log("저장된 설정 없음, 자동감지 시작");
    PrinterStatus detected = auto_detect_printer(app, state, dir);
    if (detected.connected) {
      printer_log("자동감지 성공: " + std::to_string(detected.printers.size()) + " 대 감지");
    } else {
      printer_log("자동감지 실패: " + (detected.error ? "Some(" + commands::quote_text(*detected.error) + ")" : "None"));
    }
    return detected;
  }
  // Moves only the config member out; legacy_source is still read from loaded further down.
  PrinterConfig config = std::move(loaded->config);
  printer_log(std::string("저장된 설정 로드: enabled=") + bool_text(config.enabled) +
      ", printers=" + printer_list_debug_text(config.printers));
  // Done before the enabled check, so a station with printing switched off has its settings
  // carried over too.
  if (loaded->legacy_source) {
    save_printer_config(app, config);
    printer_log("init 시 레거시 설정 파일 마이그레이션 완료");
  }
  if (!config.enabled) {
    // The entries are kept in the state although nothing is printed, because set_printer_enabled
    // later checks and uses them without loading again.
    apply_printer_config(state, std::move(config));
    printer_log("출력 비활성화 POS — 연결 시도 스킵");
    return switched_off_status();
  }
  // Must come before the move in the next line, which takes the entries out of config.
  auto printers = printer_port_status_probed(dir, config.printers);
  apply_printer_config(state, std::move(config));
  PrinterStatus status = checked_status(true, std::move(printers), kSavedNotReachable);
  printer_log(status.connected ? "저장된 설정 적용 (일부/전체 연결 OK)" : "저장된 설정 적용 (현재 미연결 — 설정 유지)");
  return status;
}

// The configuration commands below hold the configuration lock across the
// change, the port checks and the save, so that the state, the file and the
// answer always tell the same configuration.

PrinterStatus set_printer_config(commands::Application& app, PrinterConfigState& state, const SerialDeviceDir& dir,
                                 std::vector<PrinterEntry> printers) {
  // Runs on the caller's own list before the lock is taken, so unchecked drain settings never
  // reach the shared state or the file.
  for (auto& printer : printers) printer = with_checked_drain_settings(std::move(printer));
  std::lock_guard lock(state.lock);
  // Replaces the whole list: an entry missing from the call is gone. The enabled flag and the
  // kitchen layout are left as they were and are saved along with it.
  state.config.printers = std::move(printers);
  // Checked even with printing switched off: the settings screen shows
  // whether the ports just entered exist.
  auto checked = printer_port_status(dir, state.config.printers);
  save_printer_config(app, state.config);
  return checked_status(state.config.enabled, std::move(checked), kNoPrinterConnected);
}

PrinterStatus set_printer_enabled(commands::Application& app, PrinterConfigState& state, const SerialDeviceDir& dir,
                                  bool enabled) {
  // Switching off changes only the flag. The entries stay, so switching on again needs no new
  // setup, and the ports are checked only in that case.
  std::lock_guard lock(state.lock);
  state.config.enabled = enabled;
  save_printer_config(app, state.config);
  if (!enabled) {
    printer_log("출력 비활성화 (이 POS)");
    return switched_off_status();
  }
  printer_log("출력 활성화 (이 POS) — 현재 설정으로 연결 점검");
  return checked_status(true, printer_port_status(dir, state.config.printers), kNoPrinterConnected);
}

PrinterStatus set_printer_cut_mode(commands::Application& app, PrinterConfigState& state, const SerialDeviceDir& dir,
                                   const std::string& port, std::uint32_t baud_rate, const std::string& cut_mode) {
  std::lock_guard lock(state.lock);
  // Normalized before it is stored, so the state, the file and the log line all hold the same
  // spelling whatever the caller sent.
  const std::string normalized = normalize_cut_mode(cut_mode);
  bool changed = false;
  // The port as the settings screen shows it, byte for byte: every entry of
  // that port and speed takes the mode.
  for (auto& entry : state.config.printers) {
    // Both values must match. With COM1 entered at 115200 and at 9600, a call for 9600 changes
    // only the second entry.
    if (entry.port != port || entry.baud_rate != baud_rate) continue;
    entry.cut_mode = normalized;
    changed = true;
  }
  // A port that matches no entry is not an error: nothing is written or logged, and the caller
  // still gets the current status.
  if (changed) {
    save_printer_config(app, state.config);
    printer_log(port + " @ " + std::to_string(baud_rate) + " cut_mode → " + normalized);
  }
  return checked_status(state.config.enabled, printer_port_status(dir, state.config.printers), std::nullopt);
}

KitchenTicketLayout get_kitchen_ticket_layout(PrinterConfigState& state) {
  // The lock covers the copy into the return value, so a layout is never read halfway through a
  // change.
  std::lock_guard lock(state.lock);
  return state.config.kitchen_ticket_layout;
}

// Returns the layout as stored, not as sent: a caller that hides the order number gets normal back
// and can show the correction.
KitchenTicketLayout set_kitchen_ticket_layout(commands::Application& app, PrinterConfigState& state,
                                              KitchenTicketLayout layout) {
  // The order number is what the kitchen calls out: it is always printed.
  if (layout.order_no_size == TicketSize::hide) layout.order_no_size = TicketSize::normal;
  std::lock_guard lock(state.lock);
  state.config.kitchen_ticket_layout = layout;
  save_printer_config(app, state.config);
  printer_log("주방 빌지 레이아웃 변경 적용");
  return layout;
}

commands::Answer status_answer(const PrinterStatus& status) {
  return commands::Answer::success_json_text(commands::record_json_text(status));
}

commands::Answer layout_answer(const KitchenTicketLayout& layout) {
  return commands::Answer::success_json_text(commands::record_json_text(layout));
}

}  // namespace

// Handlers read their required arguments before they call the function that takes the lock, so a
// call with unreadable arguments leaves the configuration as it was. The names, such as baudRate
// and cutMode, are part of the interface and must match the caller's spelling exactly.
void register_printer_setup_commands(commands::CommandTable& table) {
  table.add_sync("init_printer", [](commands::CallArgs& args) {
    auto& app = args.app();
    auto& state = args.state<PrinterConfigState>();
    return status_answer(init_printer(app, state, serial_device_dir(app)));
  }, commands::CommandQueue::printers);
  table.add_sync("set_printer_config", [](commands::CallArgs& args) {
    auto& app = args.app();
    auto& state = args.state<PrinterConfigState>();
    auto printers = args.required<std::vector<PrinterEntry>>("printers");
    return status_answer(set_printer_config(app, state, serial_device_dir(app), std::move(printers)));
  }, commands::CommandQueue::printers);
  table.add_sync("set_printer_enabled", [](commands::CallArgs& args) {
    auto& app = args.app();
    auto& state = args.state<PrinterConfigState>();
    const bool enabled = args.required<bool>("enabled");
    return status_answer(set_printer_enabled(app, state, serial_device_dir(app), enabled));
  }, commands::CommandQueue::printers);
  table.add_sync("set_printer_cut_mode", [](commands::CallArgs& args) {
    auto& app = args.app();
    auto& state = args.state<PrinterConfigState>();
    const auto port = args.required<std::string>("port");
    const auto baud_rate = args.required<std::uint32_t>("baudRate");
    const auto cut_mode = args.required<std::string>("cutMode");
    return status_answer(set_printer_cut_mode(app, state, serial_device_dir(app), port, baud_rate, cut_mode));
  }, commands::CommandQueue::printers);
  table.add_sync("get_kitchen_ticket_layout", [](commands::CallArgs& args) {
    return layout_answer(get_kitchen_ticket_layout(args.state<PrinterConfigState>()));
  }, commands::CommandQueue::printers);
  table.add_sync("set_kitchen_ticket_layout", [](commands::CallArgs& args) {
    auto& app = args.app();
    auto& state = args.state<PrinterConfigState>();
    auto layout = args.required<KitchenTicketLayout>("layout");
    return layout_answer(set_kitchen_ticket_layout(app, state, layout));
  }, commands::CommandQueue::printers);
  table.add_sync("probe_printer", [](commands::CallArgs& args) {
    const auto port = args.required<std::string>("port");
    const auto baud_rate = args.required<std::uint32_t>("baudRate");
    // Takes the port and speed from the call and not from the configuration, so a printer can be
    // tried before it is saved. The configuration is neither read nor changed here.
    auto printed = probe_printer(serial_device_dir(args.app()), args.state<platform::Clock>(), port, baud_rate);
    return printed ? commands::Answer::success(nlohmann::json(*printed)) : commands::Answer::failure(printed.error());
  }, commands::CommandQueue::printers);
  // Runs the same detection that init_printer falls back on, but on request, even when a
  // configuration is already saved.
  table.add_sync("auto_detect_printer", [](commands::CallArgs& args) {
    auto& app = args.app();
    auto& state = args.state<PrinterConfigState>();
    return status_answer(auto_detect_printer(app, state, serial_device_dir(app)));
  }, commands::CommandQueue::printers);
}

}  // namespace hardware::printer
