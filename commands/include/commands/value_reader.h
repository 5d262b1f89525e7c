#pragma once
// Reading typed values out of parsed JSON, with the error grammar that the web
// interface receives word for word: "invalid type: {found}, expected {wanted}",
// "invalid value: {found}, expected {wanted}", "unknown variant `x`, expected
// one of `a`, `b`". Every argument and every record field is read through a
// ValueReader<T>; records add their own specialisations.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

using Json = nlohmann::json;

// A value that does not read as the wanted type; what() is the detail text.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// {found}: "null", "boolean `true`", "integer `-1`", "floating point `1.5`",
// "string \"..\"", "sequence", "map".
std::string describe_found(const Json& value);
// A text in double quotes with control and non-printable characters escaped
// (\t \r \n \0 \" \\ \u{7f}); printable characters, Hangul included, unchanged.
std::string quote_text(std::string_view text);
// Shortest text that reads back as the same double (float): plain from 1e-4
// up to 1e16, whole values with ".0" ("100000.0"); an exponent beyond ("1e20").
std::string format_float(double value);
std::string format_float(float value);

[[noreturn]] void throw_invalid_type(const Json& value, std::string_view wanted);
[[noreturn]] void throw_invalid_value(const Json& value, std::string_view wanted);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": the names a text could have been.
std::string names_list_text(const std::vector<std::string_view>& names);
// "unknown variant `{text}`, expected {list}".
std::string unknown_variant_text(std::string_view text, const std::vector<std::string_view>& names);

template <class T, class Enable = void>
struct ValueReader;  // static T read(const Json&) — throws DecodeError

template <>
struct ValueReader<std::string> {
  static std::string read(const Json& v) {
    if (!v.is_string()) throw_invalid_type(v, "a string");
    return v.get_ref<const std::string&>();
  }
};

template <>
struct ValueReader<bool> {
  static bool read(const Json& v) {
    if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

template <class I>
struct IntegerName;
template <> struct IntegerName<std::uint8_t> { static constexpr std::string_view name = "u8"; };
template <> struct IntegerName<std::uint16_t> { static constexpr std::string_view name = "u16"; };
template <> struct IntegerName<std::uint32_t> { static constexpr std::string_view name = "u32"; };
template <> struct IntegerName<std::uint64_t> { static constexpr std::string_view name = "u64"; };
template <> struct IntegerName<std::int32_t> { static constexpr std::string_view name = "i32"; };
template <> struct IntegerName<std::int64_t> { static constexpr std::string_view name = "i64"; };

// Whole numbers only: 2.0 and 2e0 are floating-point values, never integers.
template <class I>
struct ValueReader<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static I read(const Json& v) {
    constexpr std::string_view wanted = IntegerName<I>::name;
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) throw_invalid_value(v, wanted);
      return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
      const auto s = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<I>) {
        if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) throw_invalid_value(v, wanted);
      } else {
        if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<I>::max()) throw_invalid_value(v, wanted);
      }
      return static_cast<I>(s);
    }
    throw_invalid_type(v, wanted);
  }
};

template <>
struct ValueReader<float> {
  static float read(const Json& v) {
    if (!v.is_number()) throw_invalid_type(v, "f32");
    return static_cast<float>(v.get<double>());
  }
};

template <>
struct ValueReader<Json> {
  static Json read(const Json& v) { return v; }
};

template <class T>
struct ValueReader<std::vector<T>> {
  static std::vector<T> read(const Json& v) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) out.push_back(ValueReader<T>::read(element));
    return out;
  }
};

// A JSON object whose keys are whole numbers in decimal ("50000"), without
// sign, blanks, fraction or leading zero.
std::uint32_t read_u32_key(const std::string& key);

template <class V>
struct ValueReader<std::map<std::uint32_t, V>> {
  static std::map<std::uint32_t, V> read(const Json& v) {
    if (!v.is_object()) throw_invalid_type(v, "a map");
    std::map<std::uint32_t, V> out;
    for (const auto& [key, element] : v.items()) {
      const std::uint32_t number = read_u32_key(key);
      out.emplace(number, ValueReader<V>::read(element));
    }
    return out;
  }
};

template <class T>
struct ValueReader<std::optional<T>> {
  static std::optional<T> read(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return ValueReader<T>::read(v);
  }
};

// A choice among fixed names. Specialise ChoiceNames<E> with
//   static constexpr std::array<std::string_view, N> names = {...};
// listed in declaration order; the enum's values are 0..N-1 in that order.
template <class E>
struct ChoiceNames;

template <class E>
struct ValueReader<E, std::enable_if_t<std::is_enum_v<E>>> {
  static E read(const Json& v) {
    constexpr auto& names = ChoiceNames<E>::names;
    auto pick = [&](const std::string& text) -> E {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return static_cast<E>(i);
      }
      throw DecodeError(unknown_variant_text(text, {names.begin(), names.end()}));
    };
    if (v.is_string()) return pick(v.get_ref<const std::string&>());
    if (v.is_object()) {
      if (v.size() != 1) throw DecodeError("invalid value: map, expected map with a single key");
      const auto entry = v.begin();
      const E chosen = pick(entry.key());
      if (!entry.value().is_null()) throw_invalid_type(entry.value(), "unit");
      return chosen;
    }
    throw_invalid_type(v, "string or map");
  }
};

template <class E>
std::string_view choice_name(E value) {
  return ChoiceNames<E>::names[static_cast<std::size_t>(value)];
}

}  // namespace commands
