#pragma once
// Checks on what clients send before anything else reads it: JSON bodies and
// frames are refused when they nest deeper than a fixed limit (the JSON
// library writes recursively, and the database parses recursively too), and
// texts that end up in JSON must be UTF-8.

#include <nlohmann/json.hpp>
#include <string_view>

namespace hosted {

// No request of the interface nests deeper than a handful of levels.
constexpr int kMaxJsonDepth = 64;

enum class JsonProblem { none, invalid, too_deep, duplicate_key };

struct ClientJson {
  nlohmann::json value;  // discarded unless `problem` is none
  JsonProblem problem = JsonProblem::none;
};

// Parses a body or frame from a client; nesting deeper than kMaxJsonDepth
// is refused before the JSON library sees it. With `unique_members`, a
// top-level object naming a member twice (escapes decoded: "p_a" and
// "p\u005fa" are one name) is refused too: the service decides by the
// members of a call's body before it runs, and what it read must be what
// the call gets.
ClientJson parse_client_json(std::string_view text, bool unique_members = false);

// Whether no array or object in the JSON text nests deeper than `max_depth`
// (strings are skipped; the text need not be valid JSON).
bool json_depth_within(std::string_view text, int max_depth);

bool valid_utf8(std::string_view text);

}  // namespace hosted
