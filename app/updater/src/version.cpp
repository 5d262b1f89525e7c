#include "version.h"

#include <algorithm>
#include <charconv>

namespace app_updater {

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::vector<std::uint64_t> numbers;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint64_t number = 0;
    std::from_chars(part.data(), part.data() + part.size(), number);
    numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (numbers.size() > 4) return std::nullopt;
  return numbers;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  if (!a || !b) return false;
  const std::size_t length = std::max(a->size(), b->size());
  a->resize(length, 0);
  b->resize(length, 0);
  return *a > *b;
}

}  // namespace app_updater
