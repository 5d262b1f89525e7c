#pragma once
// Records: typed values that the web interface sends as one JSON argument (a
// receipt, a printer entry, ...), read by one table-driven reader and written
// back by two writers. A record type declares its name and its fields in
// declaration order, once:
//
//   template <>
//   struct commands::RecordFields<KitchenItem> {
//     static constexpr std::string_view name = "KitchenItem";
//     static constexpr auto fields = std::make_tuple(
//         commands::field("name", &KitchenItem::name, commands::Presence::required),
//         commands::field("qty", &KitchenItem::qty, commands::Presence::required),
//         commands::field("options", &KitchenItem::options, commands::Presence::optional));
//   };
//
// It is then read wherever a value is read: ValueReader<KitchenItem>::read,
// args.required<KitchenItem>("data"), a std::vector<KitchenItem>, a field of
// another record.
//
// Reading. An object is read by its keys, an array by position; any other
// value fails with "invalid type: {found}, expected struct {Name}".
// - Object form: the entries are visited in ascending byte order of their keys
//   (the order in which nlohmann::json holds them), so the first wrongly typed
//   value in that order is reported, before any missing key. A key that names
//   no field is ignored, or refused with "unknown field `{key}`, expected ..."
//   when the table says `static constexpr auto unknown_keys =
//   commands::UnknownKeys::refused;`. After the last entry the first required
//   field that was not seen, in declaration order, fails with
//   "missing field `{key}`".
// - Array form: element i is field i. When the array ends before a field that
//   may not be left off, it fails with "invalid length {i}, expected struct
//   {Name} with {N} elements"; elements beyond the last field fail with
//   "invalid length {len}, expected fewer elements in array".
// - Presence of a field:
//     presence            key absent        array ends before it
//     required            missing field     length error
//     optional            none              length error
//     defaulted           the default       the default
//     optional_defaulted  none              none
//   A present value, null included, is read as the member's type: a
//   std::optional member takes null as none, any other member refuses it.
//   Optional presences therefore need a std::optional member. The default of a
//   field is the member's value in a value-initialised record (its default
//   member initialiser), so `R{}` and a read that leaves everything out agree.
// - The record is built whole or not at all: the first failure throws
//   DecodeError with the texts above and nothing of the record is kept.
// - Checks: a table may add `static void check(const R&)`, for what a record
//   must hold beyond its fields' types. It runs once the record is read whole
//   and throws DecodeError with its own text.
//
// Writing. A std::map of texts to values is written as an object of its
// entries. record_json_text: compact JSON text, members in declaration order
// (the answers of commands). record_json_value: a nlohmann::json object, whose
// keys print in ascending byte order (stored files). A none member is written
// as null, or left out when the table says
// `static constexpr auto none_members = commands::NoneMembers::omitted;`.

#include <array>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/value_reader.h"

namespace commands {

enum class Presence { required, optional, defaulted, optional_defaulted };
enum class UnknownKeys { ignored, refused };
enum class NoneMembers { written_as_null, omitted };

template <class R, class M>
struct Field {
  using Member = M;
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, Presence presence) {
  return {key, member, presence};
}

// Specialised by every record type (see the top of this file).
template <class R>
struct RecordFields;

template <class R>
concept Record = requires {
  { RecordFields<R>::name } -> std::convertible_to<std::string_view>;
  RecordFields<R>::fields;
};

// "missing field `{key}`" and the other texts of the record grammar.
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
std::string unknown_field_text(std::string_view key, const std::vector<std::string_view>& keys);
std::string too_short_text(std::size_t length, std::string_view record_name, std::size_t field_count);
std::string too_long_text(std::size_t length);

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<R>::fields)>>;

// Calls f(index, field) for each field of R in declaration order; a field has
// .key, .member (a member pointer) and .presence.
template <class R, class F>
constexpr void for_each_field(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(I, std::get<I>(RecordFields<R>::fields)), ...);
  }(std::make_index_sequence<field_count<R>>{});
}

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class V>
struct IsTextMap<std::map<std::string, V>> : std::true_type {};

template <class R>
constexpr UnknownKeys unknown_keys() {
  if constexpr (requires { RecordFields<R>::unknown_keys; }) return RecordFields<R>::unknown_keys;
  return UnknownKeys::ignored;
}

template <class R>
constexpr NoneMembers none_members() {
  if constexpr (requires { RecordFields<R>::none_members; }) return RecordFields<R>::none_members;
  return NoneMembers::written_as_null;
}

template <class R>
std::vector<std::string_view> keys() {
  std::vector<std::string_view> out;
  for_each_field<R>([&](std::size_t, const auto& f) { out.push_back(f.key); });
  return out;
}

template <class R, class M>
void read_member(R& record, const Field<R, M>& f, const Json& value) {
  record.*(f.member) = ValueReader<M>::read(value);
}

// An optional field leaves its member at none, so the member must have one.
template <class R>
consteval bool optional_fields_are_optional() {
  bool ok = true;
  for_each_field<R>([&](std::size_t, const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    const bool optional = f.presence == Presence::optional || f.presence == Presence::optional_defaulted;
    if (optional && !IsOptional<M>::value) ok = false;
  });
  return ok;
}

inline bool may_be_left_off(Presence p) { return p == Presence::defaulted || p == Presence::optional_defaulted; }

template <class R>
void check_record(const R& record) {
  if constexpr (requires { RecordFields<R>::check(record); }) RecordFields<R>::check(record);
}

}  // namespace record_detail

// The object form over key/value entries in the order given. A JSON object
// holds each key once; entries from elsewhere may repeat one, which fails with
// "duplicate field `{key}`".
template <Record R, class Entries>
R read_record_entries(const Entries& entries) {
  using namespace record_detail;
  R record{};
  std::array<bool, field_count<R>> seen{};
  for (const auto& [key, value] : entries) {
    bool matched = false;
    for_each_field<R>([&](std::size_t i, const auto& f) {
      if (matched || f.key != key) return;
      matched = true;
      if (seen[i]) throw DecodeError(duplicate_field_text(f.key));
      seen[i] = true;
      read_member(record, f, value);
    });
    if (!matched && unknown_keys<R>() == UnknownKeys::refused) {
      throw DecodeError(unknown_field_text(key, keys<R>()));
    }
  }
  for_each_field<R>([&](std::size_t i, const auto& f) {
    if (!seen[i] && f.presence == Presence::required) throw DecodeError(missing_field_text(f.key));
  });
  check_record(record);
  return record;
}

template <Record R>
R read_record(const Json& value) {
  using namespace record_detail;
  static_assert(optional_fields_are_optional<R>(), "an optional field of this record needs a std::optional member");
  if (value.is_object()) return read_record_entries<R>(value.items());
  if (!value.is_array()) throw_invalid_type(value, "struct " + std::string(RecordFields<R>::name));
  R record{};
  const std::size_t length = value.size();
  for_each_field<R>([&](std::size_t i, const auto& f) {
    if (i < length) {
      read_member(record, f, value[i]);
    } else if (!may_be_left_off(f.presence)) {
      throw DecodeError(too_short_text(i, RecordFields<R>::name, field_count<R>));
    }
  });
  if (length > field_count<R>) throw DecodeError(too_long_text(length));
  check_record(record);
  return record;
}

template <Record R>
struct ValueReader<R> {
  static R read(const Json& value) { return read_record<R>(value); }
};

// The JSON form of a value, as J (nlohmann::json or nlohmann::ordered_json).
template <class J, class T>
J to_json(const T& value) {
  using namespace record_detail;
  if constexpr (Record<T>) {
    J out = J::object();
    for_each_field<T>([&](std::size_t, const auto& f) {
      const auto& member = value.*(f.member);
      if constexpr (IsOptional<std::remove_cvref_t<decltype(member)>>::value) {
        if (!member && none_members<T>() == NoneMembers::omitted) return;
      }
      out[std::string(f.key)] = to_json<J>(member);
    });
    return out;
  } else if constexpr (IsOptional<T>::value) {
    return value ? to_json<J>(*value) : J(nullptr);
  } else if constexpr (IsVector<T>::value) {
    J out = J::array();
    for (const auto& element : value) out.push_back(to_json<J>(element));
    return out;
  } else if constexpr (IsTextMap<T>::value) {
    J out = J::object();
    for (const auto& [key, element] : value) out[key] = to_json<J>(element);
    return out;
  } else if constexpr (std::is_enum_v<T>) {
    return J(std::string(choice_name(value)));
  } else if constexpr (std::is_same_v<T, float>) {
    // Widened, so that printing gives the shortest text of the 64-bit value.
    return J(static_cast<double>(value));
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T>,
                  "no JSON form for this type");
    return J(value);
  }
}

// Compact JSON text, members in declaration order.
template <Record R>
std::string record_json_text(const R& record) {
  return to_json<nlohmann::ordered_json>(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A JSON object value; printed, its keys come out in ascending byte order.
template <Record R>
Json record_json_value(const R& record) {
  return to_json<Json>(record);
}

}  // namespace commands
