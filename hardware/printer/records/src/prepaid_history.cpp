#include "hardware/printer/records/prepaid_history.h"

namespace hardware::printer {

std::uint32_t rows_left_out(const PrepaidHistoryReportData& report) {
  // Compared in the width of the row count, which may exceed 32 bits.
  const std::size_t sent = report.rows.size();
  return sent < report.total_count ? static_cast<std::uint32_t>(report.total_count - sent) : 0;
}

}  // namespace hardware::printer
