/*
 * Derives a receipt's figures from its raw amounts: the tax split, the change, an item's row
 * amount, and whether it counts as a prepaid charge. The functions share no state and hold a
 * result at 0 where an unsigned subtraction would wrap. Tax amounts sent with the receipt take
 * precedence, but only when both are present.
 */
#include "hardware/printer/records/receipt.h"

#include <algorithm>
#include <string_view>

namespace hardware::printer {

TaxSplit receipt_tax_split(const ReceiptData& receipt) {
  const std::uint32_t exempt = receipt.vat_exempt.value_or(0);
  if (receipt.vat_taxable && receipt.vat) return {*receipt.vat_taxable, *receipt.vat, exempt};
  // Example: total 14000 with 3000 exempt leaves 11000, so the tax is 11005 / 11 = 1000 and the
  // taxable part 10000.
  const std::uint32_t base = receipt.total > exempt ? receipt.total - exempt : 0;
  // In 64 bits: base + 5 would wrap for a base near the 32-bit limit. A
  // fraction of eleven is never exactly one half, so this is round-to-nearest.
  const auto tax = static_cast<std::uint32_t>((std::uint64_t{base} + 5) / 11);
  return {base - tax, tax, exempt};
}

bool is_prepaid_charge_receipt(const ReceiptData& receipt) {
  if (receipt.vat_taxable && receipt.vat) return false;
  const std::string_view kind = receipt.receipt_kind ? std::string_view(*receipt.receipt_kind) : std::string_view();
  if (kind == "prepaid_charge") return true;
  return (kind == "refund" || kind == "reprint") && receipt.order_number.starts_with("충전환불-");
}

std::optional<std::uint32_t> receipt_change(const ReceiptData& receipt) {
  if (!receipt.received_amount) return std::nullopt;
  return *receipt.received_amount > receipt.total ? *receipt.received_amount - receipt.total : 0;
}

std::uint32_t receipt_item_amount(const ReceiptItem& item) {
  const std::uint64_t gross = std::uint64_t{item.unit_price.value_or(item.price)} * item.qty;
  // Capped before the discount: 2 x 4294967295 less 295 gives 4294967000.
  const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>(gross, UINT32_MAX));
  const std::uint32_t discount = item.discount.value_or(0);
  return held > discount ? held - discount : 0;
}

}  // namespace hardware::printer
