/*
 * Refuses call arguments nested beyond a limit, walking the JSON with an explicit stack so that
 * deep input cannot exhaust the call stack. In an object payload the arguments are measured one by
 * one, and the error names the key of the first too deep.
 */
#include "commands/nesting.h"

#include <utility>
#include <vector>

#include "commands/command_table.h"

namespace commands {

bool nests_deeper_than(const nlohmann::json& value, std::size_t limit) {
  // Each entry: a value and the number of arrays and objects it stands in.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [at, outer] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    // With limit 1, `[1]` passes because 0 + 1 is not above 1; `[[]]` fails at its inner array,
    // where outer is 1.
    if (outer + 1 > limit) return true;
    for (const auto& element : *at) pending.emplace_back(&element, outer + 1);
  }
  return false;
}

std::optional<std::string> nesting_refusal(std::string_view command, const Payload& payload) {
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (!json) return std::nullopt;
  constexpr std::string_view kDetail = "recursion limit exceeded";
  if (!json->is_object()) {
    if (!nests_deeper_than(*json, kMaxArgumentNesting)) return std::nullopt;
    return argument_error_text(command, "args", kDetail);
  }
  for (const auto& [key, value] : json->items()) {
    if (nests_deeper_than(value, kMaxArgumentNesting)) return argument_error_text(command, key, kDetail);
  }
  return std::nullopt;
}

}  // namespace commands
