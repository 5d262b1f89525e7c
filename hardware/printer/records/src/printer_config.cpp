/*
 * Reads printer entries from stored JSON, writes entries and kitchen ticket layouts back as JSON,
 * and renders entries as debug text. Reading is lenient: typed member lookups turn a missing or
 * mistyped value into none, so printer_entry_from_value drops a bad option but rejects an entry
 * whose port or speed is unusable. The debug text walks the record's field table, whereas the
 * reader names its keys by hand, so a new option needs its own line there.
 */
#include "hardware/printer/records/printer_config.h"

namespace hardware::printer {
namespace {

using commands::Json;

// 9600.0 fails although it is whole, because JSON holds it as a float. The unsigned test comes
// first so that 18446744073709551615 passes without a signed conversion, which would make it
// negative.
bool is_whole_non_negative(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The member under `key` when it has the wanted JSON type, else none.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  // The pointer refers into `object`, so it must not outlive it.
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> boolean_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

template <class T>
std::string debug_value(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return commands::quote_text(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    // Without this branch a bool would reach std::to_string below and print as 1 or 0.
    return value ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    return commands::format_float(value);
  } else {
    return std::to_string(value);
  }
}

template <class T>
std::string debug_value(const std::optional<T>& value) {
  return value ? "Some(" + debug_value(*value) + ")" : "None";
}

}  // namespace

PrinterConfig default_printer_config() {
  return PrinterConfig{
      .printers = {PrinterEntry{.port = "COM1", .baud_rate = 57600}, PrinterEntry{.port = "COM3", .baud_rate = 9600}},
      .enabled = true,
      .kitchen_ticket_layout = {},
  };
}

std::optional<PrinterEntry> printer_entry_from_value(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto port = text_member(value, "port");
  const Json* baud_rate = member(value, "baud_rate");
  if (!port || !baud_rate || !is_whole_non_negative(*baud_rate)) return std::nullopt;

  PrinterEntry entry;
  entry.port = *port;
  // The check above has ruled out negatives. A larger value wraps: 4294977296 - 4294967296 =
  // 10000.
  entry.baud_rate = static_cast<std::uint32_t>(baud_rate->get<std::uint64_t>());
  entry.flow_control = text_member(value, "flow_control");
  // ValueReader raises an error on a wrong type, so the number check has to come first for a text
  // factor to be dropped.
  if (const Json* factor = member(value, "drain_factor"); factor && factor->is_number()) {
    entry.drain_factor = commands::ValueReader<float>::read(*factor);
  }
  if (const Json* least = member(value, "min_drain_ms"); least && is_whole_non_negative(*least)) {
    entry.min_drain_ms = least->get<std::uint64_t>();
  }
  entry.receipt = boolean_member(value, "receipt");
  entry.cut_mode = text_member(value, "cut_mode");
  entry.kitchen = boolean_member(value, "kitchen");
  return entry;
}

Json printer_entry_writer(const PrinterEntry& entry) { return commands::record_json_value(entry); }

Json serialize_kitchen_ticket_layout(const KitchenTicketLayout& layout) { return commands::record_json_value(layout); }

std::string printer_entry_debug_text(const PrinterEntry& entry) {
  std::string out = "PrinterEntry { ";
  commands::for_each_field<PrinterEntry>([&](std::size_t i, const auto& f) {
    if (i) out += ", ";
    out += std::string(f.key) + ": " + debug_value(entry.*(f.member));
  });
  return out + " }";
}

std::string printer_list_debug_text(const std::vector<PrinterEntry>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += printer_entry_debug_text(entries[i]);
  }
  return out + "]";
}

}  // namespace hardware::printer
