#pragma once
// The printer configuration records: the configured printers, the kitchen
// ticket layout, and the status that the printer commands answer with.
//
// Reading and writing (see commands/record_reader.h):
// - command arguments: args.required<std::vector<PrinterEntry>>("printers"),
//   args.required<KitchenTicketLayout>("layout");
// - answers: commands::record_json_text(status) for a PrinterStatus, and for a
//   KitchenTicketLayout (members in declaration order, compact);
// - the stored file: printer_entry_from_value (lenient), printer_entry_writer,
//   and for the layout commands::ValueReader<KitchenTicketLayout>::read (the
//   same reader as the argument; it throws commands::DecodeError) and
//   serialize_kitchen_ticket_layout. Both writers give nlohmann::json values,
//   whose keys print in byte order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/record_reader.h"

namespace hardware::printer {

// One configured serial printer (the empty initialisers let designated
// initialisers leave options out). A none field stands for the printer
// subsystem's default at use: flow_control software, drain_factor 2.5,
// min_drain_ms 1200, receipt false, cut_mode "both", kitchen true.
struct PrinterEntry {
  std::string port;  // "COM1"
  std::uint32_t baud_rate = 0;
  std::optional<std::string> flow_control{};
  std::optional<float> drain_factor{};
  std::optional<std::uint64_t> min_drain_ms{};
  std::optional<bool> receipt{};
  std::optional<std::string> cut_mode{};
  std::optional<bool> kitchen{};

  bool operator==(const PrinterEntry&) const = default;
};

// Character size of one kitchen ticket element; written as its name:
// "hide", "normal", "double_height", "double", "quad".
enum class TicketSize { hide, normal, double_height, double_size, quad };

// Every member has a default, so KitchenTicketLayout{} is the default layout.
struct KitchenTicketLayout {
  TicketSize title_size = TicketSize::double_size;
  TicketSize order_type_size = TicketSize::double_size;
  TicketSize menu_size = TicketSize::double_height;
  TicketSize option_size = TicketSize::double_size;
  TicketSize order_no_size = TicketSize::quad;
  TicketSize time_size = TicketSize::double_height;
  bool show_separator = true;

  bool operator==(const KitchenTicketLayout&) const = default;
};

// The whole configuration, held by the printer subsystem behind its lock.
struct PrinterConfig {
  std::vector<PrinterEntry> printers;
  bool enabled = true;
  KitchenTicketLayout kitchen_ticket_layout;

  bool operator==(const PrinterConfig&) const = default;
};

// Enabled, "COM1" at 57600 and "COM3" at 9600 with every optional field none,
// the default layout.
PrinterConfig default_printer_config();

// One configured printer as the printer commands report it.
struct PrinterPortStatus {
  std::string port;
  std::uint32_t baud_rate = 0;
  bool connected = false;
  bool receipt = false;      // the entry's receipt, none as false
  std::string cut_mode;      // "both", "legacy" or "modern"
  bool kitchen = true;       // the entry's kitchen, none as true
  // The entry's line settings as stored, left out of the answer when none, so
  // that a caller rewriting the printer list can send them back unchanged.
  std::optional<std::string> flow_control{};
  std::optional<float> drain_factor{};
  std::optional<std::uint64_t> min_drain_ms{};
};

struct PrinterStatus {
  bool enabled = false;
  bool connected = false;
  std::vector<PrinterPortStatus> printers;
  std::optional<std::string> error;  // written as null when none
};

// The stored entry reader: an entry, or none when the value has no string
// `port` or no non-negative integer `baud_rate` (its low 32 bits are kept).
// The other fields are taken when they have the right JSON type and are none
// otherwise; unknown keys are not looked at. It never throws.
std::optional<PrinterEntry> printer_entry_from_value(const nlohmann::json& value);

// The stored forms: none fields of an entry are left out; the layout always
// has its seven keys.
nlohmann::json printer_entry_writer(const PrinterEntry& entry);
nlohmann::json serialize_kitchen_ticket_layout(const KitchenTicketLayout& layout);

// Log text of an entry: PrinterEntry { port: "COM1", baud_rate: 57600,
// flow_control: None, drain_factor: Some(2.5), ... }; of a list: the entries
// between square brackets, separated by ", ".
std::string printer_entry_debug_text(const PrinterEntry& entry);
std::string printer_list_debug_text(const std::vector<PrinterEntry>& entries);

}  // namespace hardware::printer

template <>
struct commands::ChoiceNames<hardware::printer::TicketSize> {
  static constexpr std::array<std::string_view, 5> names = {"hide", "normal", "double_height", "double", "quad"};
};

template <>
struct commands::RecordFields<hardware::printer::PrinterEntry> {
  using R = hardware::printer::PrinterEntry;
  static constexpr std::string_view name = "PrinterEntry";
  static constexpr auto none_members = NoneMembers::omitted;
  static constexpr auto fields = std::make_tuple(field("port", &R::port, Presence::required),
                                                 field("baud_rate", &R::baud_rate, Presence::required),
                                                 field("flow_control", &R::flow_control, Presence::optional_defaulted),
                                                 field("drain_factor", &R::drain_factor, Presence::optional_defaulted),
                                                 field("min_drain_ms", &R::min_drain_ms, Presence::optional_defaulted),
                                                 field("receipt", &R::receipt, Presence::optional_defaulted),
                                                 field("cut_mode", &R::cut_mode, Presence::optional_defaulted),
                                                 field("kitchen", &R::kitchen, Presence::optional_defaulted));
};

template <>
struct commands::RecordFields<hardware::printer::KitchenTicketLayout> {
  using R = hardware::printer::KitchenTicketLayout;
  static constexpr std::string_view name = "KitchenTicketLayout";
  static constexpr auto fields = std::make_tuple(field("title_size", &R::title_size, Presence::defaulted),
                                                 field("order_type_size", &R::order_type_size, Presence::defaulted),
                                                 field("menu_size", &R::menu_size, Presence::defaulted),
                                                 field("option_size", &R::option_size, Presence::defaulted),
                                                 field("order_no_size", &R::order_no_size, Presence::defaulted),
                                                 field("time_size", &R::time_size, Presence::defaulted),
                                                 field("show_separator", &R::show_separator, Presence::defaulted));
};

// Written only; as arguments they would be read with every field required.
template <>
struct commands::RecordFields<hardware::printer::PrinterPortStatus> {
  using R = hardware::printer::PrinterPortStatus;
  static constexpr std::string_view name = "PrinterPortStatus";
  static constexpr auto none_members = NoneMembers::omitted;
  static constexpr auto fields = std::make_tuple(field("port", &R::port, Presence::required),
                                                 field("baud_rate", &R::baud_rate, Presence::required),
                                                 field("connected", &R::connected, Presence::required),
                                                 field("receipt", &R::receipt, Presence::required),
                                                 field("cut_mode", &R::cut_mode, Presence::required),
                                                 field("kitchen", &R::kitchen, Presence::required),
                                                 field("flow_control", &R::flow_control, Presence::optional),
                                                 field("drain_factor", &R::drain_factor, Presence::optional),
                                                 field("min_drain_ms", &R::min_drain_ms, Presence::optional));
};

template <>
struct commands::RecordFields<hardware::printer::PrinterStatus> {
  using R = hardware::printer::PrinterStatus;
  static constexpr std::string_view name = "PrinterStatus";
  static constexpr auto fields = std::make_tuple(field("enabled", &R::enabled, Presence::required),
                                                 field("connected", &R::connected, Presence::required),
                                                 field("printers", &R::printers, Presence::required),
                                                 field("error", &R::error, Presence::optional));
};
