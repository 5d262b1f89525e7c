#pragma once
// A call reaches the native side as JSON text: the shell's message from the
// page, or a line of the command runner. Only its first kMaxCallTextBytes
// are read. The largest real argument is a journal record, whose payload is
// at most 512 KiB (the largest print record, an order of 200 lines, is about
// 32 KB): 4 MiB is a wide margin over both, and a text that long is parsed in
// a fraction of a second.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace commands {

inline constexpr std::size_t kMaxCallTextBytes = 4 * 1024 * 1024;

// The members of a call's JSON object that stand before its arguments, read
// from the head of its text: its members up to the first array or object
// (the arguments) or the end of the head, whichever comes first; nothing
// after them is read. Empty when the head does not begin an object.
nlohmann::json leading_members(std::string_view head);

// What a call whose text is longer than kMaxCallTextBytes is answered with,
// before anything parses its arguments: the argument error under the key that
// carries the arguments at both entries, `args`:
// "invalid args `args` for command `{command}`: input longer than 4194304 bytes".
std::string oversized_call_refusal(std::string_view command);

}  // namespace commands
