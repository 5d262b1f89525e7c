/*
 * Measures the throughput of cp949::encode on a receipt, one call per line, with the lines built
 * and their bytes summed before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cp949/cp949.h"

namespace {

// A 30-line receipt as the layouts produce it: Hangul item names, grouped amounts, separators.
std::vector<std::string> receipt_lines() {
  // Parentheses matter: braces would make a two-character string, '*' (code 42) and '-'.
  const std::string separator(42, '-');
  // The mix reaches each branch of the encoder: ASCII passes through, Hangul goes through the
  // table, and the coffee sign, which has no byte pair, becomes "&#9749;".
  return {
      "미렐룬드 커피 성수점",
      "서울특별시 성동구 성수이로 123, 1층",
      "사업자번호 123-45-67890  대표 김하늘",
      "전화 02-1234-5678",
      separator,
      "주문번호 A-0042          2025-03-14 09:41",
      separator,
      "상품명              수량      단가      금액",
      "아이스 아메리카노      2     4,500     9,000",
      "  샷 추가              1       500       500",
      "카페라떼               1     5,000     5,000",
      "바닐라 라떼 (HOT)      1     5,500     5,500",
      "  시럽 덜 달게         1         0         0",
      "콜드브루               1     5,800     5,800",
      "크루아상               2     3,800     7,600",
      "치즈 케이크            1     6,500     6,500",
      separator,
      "합     계                          39,900원",
      "할     인                          -2,000원",
      "받을 금액                          37,900원",
      separator,
      "신용카드                           37,900원",
      "카드번호 9430-12**-****-5678",
      "승인번호 30012345   할부 일시불",
      "부가세 과세물품가액                34,455원",
      "부가세                              3,445원",
      separator,
      "적립 포인트 379점 (누적 12,345점)",
      "이용해 주셔서 감사합니다 ☕",
      "",
  };
}

void EncodeReceipt(benchmark::State& state) {
  const std::vector<std::string> lines = receipt_lines();
  std::size_t bytes = 0;
  // Counts UTF-8 input, not output: a Hangul syllable adds three bytes here, though it encodes to
  // two.
  for (const auto& line : lines) bytes += line.size();
  for (auto _ : state) {
    // Without DoNotOptimize the compiler could drop the unused result and the work behind it.
    for (const auto& line : lines) benchmark::DoNotOptimize(cp949::encode(line));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(EncodeReceipt);

}  // namespace

BENCHMARK_MAIN();
