/*
 * Chooses which configured printers get a receipt and which get a kitchen ticket, and builds
 * printer labels. Receipts fail with an error when no target is left, whereas kitchen tickets fall
 * back to all printers. Kitchen targets are also reduced to one entry per port, compared without
 * regard to ASCII case.
 */
#include "printers/targets.h"

#include <algorithm>

#include "printers/printer_log.h"

namespace hardware::printer {
namespace {

// Leaves bytes outside a to z alone, so UTF-8 text in a port name stays intact.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool same_port(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

}  // namespace

std::string printer_label(std::string_view port, std::uint32_t baud_rate) {
  std::string label(port);
  std::transform(label.begin(), label.end(), label.begin(), ascii_upper);
  return label + "@" + std::to_string(baud_rate);
}

std::string printer_label(const PrinterEntry& printer) { return printer_label(printer.port, printer.baud_rate); }

platform::Result<std::vector<PrinterEntry>> receipt_targets(std::vector<PrinterEntry> printers) {
  // A lone printer takes receipts whatever its receipt mark says, even false.
  if (printers.size() >= 2) {
    std::erase_if(printers, [](const PrinterEntry& p) { return p.receipt != true; });
  }
  if (printers.empty()) {
    return platform::Error{"영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요."};
  }
  return printers;
}

std::vector<PrinterEntry> kitchen_targets(std::vector<PrinterEntry> printers) {
  std::vector<PrinterEntry> marked;
  for (const auto& p : printers) {
    // An unset mark counts as yes; only an explicit false excludes the printer.
    if (p.kitchen != false) marked.push_back(p);
  }
  if (auto targets = dedupe_kitchen_targets(std::move(marked)); !targets.empty()) return targets;
  auto every = dedupe_kitchen_targets(std::move(printers));
  if (!every.empty()) {
    printer_log("주방 티켓 출력 대상이 0대 — 주문서 유실 방지를 위해 전체 프린터로 출력");
  }
  return every;
}

std::vector<PrinterEntry> dedupe_kitchen_targets(std::vector<PrinterEntry> printers) {
  std::vector<PrinterEntry> out;
  for (auto& entry : printers) {
    const auto kept = std::find_if(out.begin(), out.end(), [&](const auto& o) { return same_port(o.port, entry.port); });
    if (kept == out.end()) {
      out.push_back(std::move(entry));
      continue;
    }
    printer_log("주방 티켓: " + entry.port + " 중복 등록(보레이트 " + std::to_string(kept->baud_rate) + "/" +
                std::to_string(entry.baud_rate) + ") — 1회만 출력");
    // The first entry for a port wins unless only the later one is marked for receipts. The
    // replacement keeps the first one's place in the order.
    if (kept->receipt != true && entry.receipt == true) *kept = std::move(entry);
  }
  return out;
}

}  // namespace hardware::printer
