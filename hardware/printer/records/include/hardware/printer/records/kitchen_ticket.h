#pragma once
// The kitchen ticket that the web interface sends for printing (argument
// `data` of the kitchen ticket command): the order without prices. Read with
// args.required<KitchenTicketData>("data"); never written back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/record_reader.h"

namespace hardware::printer {

struct KitchenItem {
  std::string name;
  std::uint32_t qty = 0;
  // Options one per line (LF, or CR LF); each line is trimmed when printed.
  std::optional<std::string> options;
};

struct KitchenTicketData {
  std::string order_number;
  std::vector<KitchenItem> items;
  std::optional<std::string> store_name;  // accepted, not printed
  std::optional<std::string> order_type;
  std::optional<std::string> ticket_title;  // none: the standard title
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> pickup_eta;
  std::optional<std::string> customer_request;
};

}  // namespace hardware::printer

template <>
struct commands::RecordFields<hardware::printer::KitchenItem> {
  using R = hardware::printer::KitchenItem;
  static constexpr std::string_view name = "KitchenItem";
  static constexpr auto fields = std::make_tuple(field("name", &R::name, Presence::required),
                                                 field("qty", &R::qty, Presence::required),
                                                 field("options", &R::options, Presence::optional));
};

template <>
struct commands::RecordFields<hardware::printer::KitchenTicketData> {
  using R = hardware::printer::KitchenTicketData;
  static constexpr std::string_view name = "KitchenTicketData";
  static constexpr auto fields =
      std::make_tuple(field("order_number", &R::order_number, Presence::required),
                      field("items", &R::items, Presence::required),
                      field("store_name", &R::store_name, Presence::optional),
                      field("order_type", &R::order_type, Presence::optional),
                      field("ticket_title", &R::ticket_title, Presence::optional),
                      field("customer_name", &R::customer_name, Presence::optional_defaulted),
                      field("customer_phone", &R::customer_phone, Presence::optional_defaulted),
                      field("pickup_eta", &R::pickup_eta, Presence::optional_defaulted),
                      field("customer_request", &R::customer_request, Presence::optional_defaulted));
};
