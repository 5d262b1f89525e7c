#pragma once
// Test helper: what reading a JSON text as T gives, "ok" or the error text.

#include <string>
#include <string_view>

#include "commands/record_reader.h"

namespace hardware::printer::testing {

template <class T>
std::string read_outcome(std::string_view json_text) {
  try {
    commands::ValueReader<T>::read(commands::Json::parse(json_text));
    return "ok";
  } catch (const commands::DecodeError& e) {
    return e.what();
  }
}

template <class T>
T read(std::string_view json_text) {
  return commands::ValueReader<T>::read(commands::Json::parse(json_text));
}

// The first `count` elements of a JSON array text, as a JSON array text.
inline std::string first_elements(std::string_view array_text, std::size_t count) {
  const auto full = commands::Json::parse(array_text);
  commands::Json out = commands::Json::array();
  for (std::size_t i = 0; i < count && i < full.size(); ++i) out.push_back(full[i]);
  for (std::size_t i = full.size(); i < count; ++i) out.push_back(nullptr);
  return out.dump();
}

}  // namespace hardware::printer::testing
