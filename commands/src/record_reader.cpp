/*
 * Builds the error texts for records that cannot be read, with field names in backticks.
 */
#include "commands/record_reader.h"

namespace commands {

std::string missing_field_text(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_text(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string unknown_field_text(std::string_view key, const std::vector<std::string_view>& keys) {
  std::string out = "unknown field `" + std::string(key) + "`, ";
  // Without fields there are no names to list after "expected".
  if (keys.empty()) return out + "there are no fields";
  return out + "expected " + names_list_text(keys);
}

// The length is the caller's count, not always the array's size: the Sample tests expect 2 for
// `["a"]`, as a defaulted field passed over counts too.
std::string too_short_text(std::size_t length, std::string_view record_name, std::size_t field_count) {
  return "invalid length " + std::to_string(length) + ", expected struct " + std::string(record_name) + " with " +
         std::to_string(field_count) + " elements";
}

std::string too_long_text(std::size_t length) {
  return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
}

}  // namespace commands
