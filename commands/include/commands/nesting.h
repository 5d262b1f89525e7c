#pragma once
// Arguments nested deeper than the JSON reader's recursion limit are refused
// where a call enters, before anything copies, writes or reads them: copying
// or writing a JSON value recurses once per level of nesting, so a value
// nested tens of thousands deep would overflow the stack.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/call.h"

namespace commands {

// The most levels of arrays and objects one argument value may have.
inline constexpr std::size_t kMaxArgumentNesting = 128;

// True when `value` holds more than `limit` levels of arrays and objects.
// Walks without recursion and stops at the first path that is too deep.
bool nests_deeper_than(const nlohmann::json& value, std::size_t limit);

// None when the call may go on; otherwise the text it is refused with,
// "invalid args `{key}` for command `{name}`: recursion limit exceeded", for
// the first argument key (in key order) whose value nests too deep. A payload
// that is not an object (no argument can be read from it) is judged whole,
// under the key that carries it at both entries, `args`. Raw bytes pass.
std::optional<std::string> nesting_refusal(std::string_view command, const Payload& payload);

}  // namespace commands
