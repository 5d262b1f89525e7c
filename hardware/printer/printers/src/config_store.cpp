/*
 * Turns the printer configuration into JSON text and back, and puts the saved one into the shared
 * state at start-up. Loading picks a file, parses it and fills a PrinterConfig part by part, so
 * that one unusable part does not spoil the rest. Hydration loads, applies and, for a copy from
 * the older location, saves, in that order. The state's lock is taken in apply_printer_config
 * alone, and not around reading or writing a file.
 */
#include "printers/config_store.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "printers/printer_log.h"

namespace hardware::printer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kFileName = "printer_config.json";

// The old single-printer form: "port" and "baud_rate" at the top level.
std::vector<PrinterEntry> read_printers(const json& root) {
  std::vector<PrinterEntry> printers;
  const auto list = root.find("printers");
  if (list != root.end() && list->is_array()) {
    for (const auto& element : *list) {
      if (auto entry = printer_entry_from_value(element)) printers.push_back(std::move(*entry));
    }
    return printers;
  }
  // Reached when "printers" is absent or not an array; an empty array has already returned an
  // empty list. The root itself is read as an entry and just its port and baud rate are kept, so a
  // "cut_mode" beside them stays unset.
  if (auto entry = printer_entry_from_value(root)) {
    printers.push_back(PrinterEntry{entry->port, entry->baud_rate, {}, {}, {}, {}, {}, {}});
  }
  return printers;
}

// A layout the reader rejects is replaced whole: one unknown size also discards the valid sizes
// next to it.
KitchenTicketLayout read_layout(const json& root) {
  KitchenTicketLayout layout;
  if (const auto stored = root.find("kitchen_ticket_layout"); stored != root.end()) {
    try {
      layout = commands::ValueReader<KitchenTicketLayout>::read(*stored);
    } catch (const commands::DecodeError&) {
      layout = KitchenTicketLayout{};
    }
  }
  // The order number is always printed.
  if (layout.order_no_size == TicketSize::hide) layout.order_no_size = TicketSize::normal;
  return layout;
}

}  // namespace

PrinterConfigLocations printer_config_locations(const commands::Application& app) {
  const fs::path program_dir = platform::executable_dir();
  const auto config_dir = app.resolve_app_config_dir();
  // Without a configuration folder both paths name the same file, so what is found there loads as
  // current and is not saved again.
  const fs::path dir = config_dir ? *config_dir : program_dir;
  (void)platform::create_directories(dir);
  return {dir / kFileName, program_dir / kFileName};
}

fs::path printer_config_path(const commands::Application& app) { return printer_config_locations(app).current; }

std::optional<LoadedPrinterConfig> load_printer_config(const PrinterConfigLocations& locations) {
  bool legacy_source = false;
  auto bytes = platform::read_file(locations.current);
  if (!bytes) {
    bytes = platform::read_file(locations.legacy);
    if (!bytes) return std::nullopt;
    legacy_source = true;
  }
  // With exceptions off, a syntax error gives a discarded value. A current file that reads but
  // does not parse ends the load here, because the legacy file is tried only when the current one
  // could not be read.
  const json root = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return std::nullopt;

  // Starts from no printers and printing on, not from default_printer_config(), so a file holding
  // {} or null gives an empty printer list.
  LoadedPrinterConfig loaded{PrinterConfig{{}, true, {}}, legacy_source};
  if (!root.is_object()) return loaded;
  if (const auto enabled = root.find("enabled"); enabled != root.end() && enabled->is_boolean()) {
    loaded.config.enabled = enabled->get<bool>();
  }
  loaded.config.kitchen_ticket_layout = read_layout(root);
  loaded.config.printers = read_printers(root);
  return loaded;
}

std::optional<LoadedPrinterConfig> load_printer_config(const commands::Application& app) {
  return load_printer_config(printer_config_locations(app));
}

// A hidden order number is written as it stands; it becomes normal size on loading.
std::string printer_config_text(const PrinterConfig& config) {
  json printers = json::array();
  for (const auto& entry : config.printers) printers.push_back(printer_entry_writer(entry));
  const json root = {{"enabled", config.enabled},
                     {"printers", std::move(printers)},
                     {"kitchen_ticket_layout", serialize_kitchen_ticket_layout(config.kitchen_ticket_layout)}};
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
  // handler would throw out of the save.
  return root.dump(2, ' ', false, json::error_handler_t::replace);
}

void save_printer_config(const fs::path& path, const PrinterConfig& config) {
  if (auto written = platform::write_file_atomically(path, printer_config_text(config)); !written) {
    printer_log("설정 저장 실패 (" + path.string() + "): " + written.error());
    return;
  }
  printer_log("설정 저장 완료: " + path.string());
}

void save_printer_config(const commands::Application& app, const PrinterConfig& config) {
  save_printer_config(printer_config_path(app), config);
}

void apply_printer_config(PrinterConfigState& state, PrinterConfig config) {
  std::lock_guard lock(state.lock);
  state.config = std::move(config);
}

void hydrate_printer_config(const PrinterConfigLocations& locations, PrinterConfigState& state) {
  auto loaded = load_printer_config(locations);
  if (!loaded) {
    printer_log("부팅 시 저장된 설정 없음 — 기본값 유지");
    return;
  }
  const std::string printers = printer_list_debug_text(loaded->config.printers);
  const bool enabled = loaded->config.enabled;
  // The state gets a copy, since the loaded configuration is needed again for the save below.
  apply_printer_config(state, loaded->config);
  printer_log(std::string("부팅 시 설정 hydrate: enabled=") + (enabled ? "true" : "false") + ", printers=" + printers);
  if (loaded->legacy_source) {
    save_printer_config(locations.current, loaded->config);
    printer_log("레거시 설정 파일을 app_config_dir 로 마이그레이션");
  }
}

void hydrate_printer_config(const commands::Application& app, PrinterConfigState& state) {
  hydrate_printer_config(printer_config_locations(app), state);
}

}  // namespace hardware::printer
