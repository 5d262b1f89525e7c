/*
 * Builds the customer's slip with the order number in quadruple size between the store name and
 * the print time in Korea.
 */
#include "document.h"
#include "hardware/printer/layouts/layouts.h"

namespace hardware::printer {

std::string build_order_number_slip(const std::optional<std::string>& store_name, std::string_view order_number,
                                    const platform::Clock& clock) {
  // Centred throughout: the next document's ESC @ resets the alignment.
  Document doc;
  doc.centre().bold_line(store_line(store_name, std::nullopt)).blank();
  doc.line("주 문 번 호").blank();
  // Size and bold go back to normal here, or the time and notice below would print large.
  doc.bold(true).size(CharacterSize::quad).line(order_number).size(CharacterSize::normal).bold(false).blank();
  doc.line(clock.format_korea("%Y-%m-%d %H:%M:%S")).blank();
  doc.line("음료가 준비되면 번호를 불러드립니다").blank(4);
  return doc.take();
}

}  // namespace hardware::printer
