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

enum class JsonProblem { none, invalid, too_deep };

struct ClientJson {
  nlohmann::json value;  // discarded unless `problem` is none
  JsonProblem problem = JsonProblem::none;
};

// Parses a body or frame from a client; nesting deeper than kMaxJsonDepth
// is refused before the JSON library sees it.
ClientJson parse_client_json(std::string_view text);

// Whether no array or object in the JSON text nests deeper than `max_depth`
// (strings are skipped; the text need not be valid JSON).
bool json_depth_within(std::string_view text, int max_depth);

bool valid_utf8(std::string_view text);

}  // namespace hosted
