/*
 * Derives the figures that closing reports show but do not carry as fields: discounts, the payment
 * total and the cash count rows. Daily and monthly reports share the private helpers, and the
 * public overloads only choose which fields go in. Unsigned differences stop at zero, and sums and
 * products are formed in wider types so that they cannot wrap.
 */
#include "hardware/printer/records/closing_reports.h"

#include <array>

namespace hardware::printer {
namespace {

// Compared before subtracting, because 10000 - 12000 in 32 unsigned bits would wrap to 4294965296.
std::uint32_t less_floored(std::uint32_t from, std::uint32_t taken) { return from > taken ? from - taken : 0; }

std::uint32_t real_discount_from(std::optional<std::uint32_t> real_discount, std::optional<std::uint32_t> gross,
                                 std::optional<std::uint32_t> net) {
  // A given figure wins even when it is 0. Otherwise an absent gross or net counts as 0.
  if (real_discount) return *real_discount;
  return less_floored(gross.value_or(0), net.value_or(0));
}

// The daily and monthly totals differ only in their gifticon figure.
template <class Report>
WonSum payment_total_with(const Report& r, std::uint32_t gifticon) {
  WonSum sum;
  for (const std::uint32_t amount : {r.cash_sales, r.card_sales, r.easy_sales, r.prepaid_sales, gifticon,
                                     r.point_sales, r.group_b2b_sales, r.manual_transfer_sales,
                                     r.manual_other_sales}) {
    sum.add(amount);
  }
  // These two are signed 64-bit fields and may lower the sum, so they stay out of the list above,
  // whose elements must share one type.
  sum.add(r.prepaid_charge_sales_card);
  sum.add(r.prepaid_charge_sales_cash);
  return sum;
}

}  // namespace

std::uint32_t real_discount_of(const DailyReportData& r) {
  return real_discount_from(r.real_discount, r.gross_sales, r.net_sales);
}

std::uint32_t real_discount_of(const MonthlyReportData& r) {
  return real_discount_from(r.real_discount, r.gross_sales, r.net_sales);
}

std::uint32_t summary_discount_total(const DailyReportData& r) {
  // Each step stops at zero: 10000 less 3000 less 2000 gives 5000, and 4000 less 0 less 5000 gives
  // 0.
  return less_floored(less_floored(r.discount_total, r.gifticon_discount), r.group_b2b_sales);
}

WonSum payment_total(const DailyReportData& r) { return payment_total_with(r, r.gifticon_discount); }

WonSum payment_total(const MonthlyReportData& r) { return payment_total_with(r, r.gifticon_sales); }

std::vector<CashCountRow> cash_count_rows(const DailyReportData& r) {
  static constexpr std::array<std::uint32_t, 8> kDenominations = {50000, 10000, 5000, 1000, 500, 100, 50, 10};
  std::vector<CashCountRow> rows;
  if (!r.cash_counts) return rows;
  // Rows follow this list from large to small; a counted key outside it, such as 20000, gives no
  // row.
  for (const std::uint32_t denomination : kDenominations) {
    const auto it = r.cash_counts->find(denomination);
    if (it == r.cash_counts->end() || it->second == 0) continue;
    // Widened before multiplying: 10 times 4294967295 needs more than 32 bits.
    rows.push_back({denomination, it->second, std::uint64_t{denomination} * it->second});
  }
  return rows;
}

}  // namespace hardware::printer
