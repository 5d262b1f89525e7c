#include <algorithm>

#include "document.h"
#include "hardware/printer/layouts/layouts.h"
#include "platform/text.h"

namespace hardware::printer {
namespace {

// The print size of a ticket element; `hide` prints at normal size where an
// element cannot be left out (the item rows and the order number).
CharacterSize character_size(TicketSize size) {
  switch (size) {
    case TicketSize::double_height: return CharacterSize::double_height;
    case TicketSize::double_size: return CharacterSize::double_size;
    case TicketSize::quad: return CharacterSize::quad;
    case TicketSize::hide:
    case TicketSize::normal: break;
  }
  return CharacterSize::normal;
}

bool shown(TicketSize size) { return size != TicketSize::hide; }

// The dashed line between items: "- " over the whole paper width.
std::string item_separator() {
  std::string dashes;
  for (std::size_t k = 0; k < kPaperColumns / 2; ++k) dashes += "- ";
  return dashes;
}

void push_item(Document& doc, const KitchenItem& item, const KitchenTicketLayout& layout) {
  doc.bold(true).size(character_size(layout.menu_size));
  doc.line(item.name + " x" + std::to_string(item.qty));
  doc.size(CharacterSize::normal).bold(false);
  if (!shown(layout.option_size) || !non_empty(item.options)) return;
  doc.bold(true).size(character_size(layout.option_size));
  // One option a line; trimming also drops the CR of a CR LF.
  const std::string_view options = *item.options;
  for (std::size_t start = 0; start <= options.size();) {
    const std::size_t end = std::min(options.find('\n', start), options.size());
    const std::string option = platform::trim_unicode_space(options.substr(start, end - start));
    if (!option.empty()) doc.line("  → " + option);
    start = end + 1;
  }
  doc.size(CharacterSize::normal).bold(false);
}

}  // namespace

std::string build_kitchen_ticket(const KitchenTicketData& t, const KitchenTicketLayout& layout,
                                 const platform::Clock& clock) {
  Document doc;
  const auto separator = [&doc, &layout] {
    if (layout.show_separator) doc.separator();
  };
  if (shown(layout.title_size)) {
    doc.title(t.ticket_title.value_or("[ 주방 주문 ]"), character_size(layout.title_size)).blank();
  }
  if (shown(layout.order_type_size) && non_empty(t.order_type)) {
    doc.title(*t.order_type, character_size(layout.order_type_size)).blank();
  }
  if (non_empty(t.pickup_eta)) doc.centre().bold_line("[ " + *t.pickup_eta + " ]").blank();
  doc.left();
  separator();

  if (non_empty(t.customer_name) || non_empty(t.customer_phone)) {
    doc.centre();
    if (non_empty(t.customer_name)) doc.bold_line(*t.customer_name);
    if (non_empty(t.customer_phone)) doc.line(*t.customer_phone);
    doc.left();
    separator();
  }

  for (std::size_t i = 0; i < t.items.size(); ++i) {
    if (i > 0 && layout.show_separator) doc.line(item_separator());
    push_item(doc, t.items[i], layout);
  }
  separator();

  if (non_empty(t.customer_request)) {
    doc.left().bold(true).line("[ 요청사항 ]").text_with_breaks(*t.customer_request).bold(false);
    separator();
  }

  doc.title(t.order_number, character_size(layout.order_no_size)).blank();
  if (shown(layout.time_size)) {
    doc.centre()
        .size(character_size(layout.time_size))
        .line(clock.format_korea("%H:%M:%S"))
        .size(CharacterSize::normal);
  }
  doc.left().blank(4);
  // A ticket cut short still tells the kitchen whose order it is.
  return doc.take("주문번호 " + t.order_number);
}

}  // namespace hardware::printer
