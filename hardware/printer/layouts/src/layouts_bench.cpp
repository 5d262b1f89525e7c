#include <benchmark/benchmark.h>

#include "hardware/printer/layouts/layouts.h"

namespace hardware::printer {
namespace {

// A typical counter sale of about 30 printed lines: store header, five items
// (one with options, one cut at the column limit), the tax block, the totals
// with change, the payment line and the footer.
ReceiptData typical_receipt() {
  ReceiptData r;
  r.order_number = "A-0042";
  r.receipt_kind = "sale";
  r.store_name = "미렐룬드 커피";
  r.store_branch = "성수점";
  r.store_address = "서울특별시 성동구 성수이로 123, 1층";
  r.store_phone = "02-1234-5678";
  r.store_biz_number = "123-45-67890";
  r.store_owner = "김하늘";
  r.table_no = "12";
  r.pos_no = "01";
  r.bill_no = "000042";
  r.cashier = "박지민";
  r.items = {
      {.name = "아이스 아메리카노", .qty = 2, .price = 4500, .options = "샷 추가\n얼음 적게"},
      {.name = "카페라떼", .qty = 1, .price = 5000},
      {.name = "크루아상", .qty = 2, .price = 3800, .discount = 1000},
      {.name = "치즈 케이크", .qty = 1, .price = 6500},
      {.name = "시즌 한정 딸기 크림 프라푸치노 라지", .qty = 1, .price = 7200},
  };
  r.subtotal = 34600;
  r.total = 34600;
  r.received_amount = 40000;
  r.payment_method = "현금";
  return r;
}

void BM_BuildTypicalReceipt(benchmark::State& state) {
  const ReceiptData receipt = typical_receipt();
  const platform::Clock clock = platform::Clock::system();
  const std::string sample = build_receipt(receipt, clock);
  std::size_t lines = 0;
  for (std::size_t at = sample.find("\r\n"); at != std::string::npos; at = sample.find("\r\n", at + 2)) ++lines;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["bytes"] = static_cast<double>(sample.size());
  for (auto _ : state) {
    std::string document = build_receipt(receipt, clock);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_BuildTypicalReceipt);

}  // namespace
}  // namespace hardware::printer

BENCHMARK_MAIN();
