#pragma once
// How large a print record may be. A receipt, a ticket or a report holds what
// a shop really prints; a record beyond that (a receipt of 200,000 lines, an
// order number of a million characters) would keep a printer busy for
// minutes, so it is refused while it is read, before anything is built, in
// the records' error grammar:
//   "invalid length {n}, expected at most {most} characters in `{key}`"
//   "invalid length {n}, expected at most {most} elements in `{key}`"
// Characters are Unicode scalar values. Every print record's table checks
// itself with check_print_bounds; its nested records check themselves.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "commands/record_reader.h"

namespace hardware::printer {

// Any text of a print record without a bound of its own: a store name, an
// address, a label, a date, one line of payment details.
inline constexpr std::size_t kTextBound = 200;
// Any list (or map) without a bound of its own: payment and discount lines,
// sales channels, cash denominations.
inline constexpr std::size_t kListBound = 50;

inline constexpr std::size_t kOrderNumberBound = 64;
inline constexpr std::size_t kItemNameBound = 100;
// An item's options, one text (a receipt) or one option per line (a ticket).
inline constexpr std::size_t kItemOptionsBound = 300;
// The item lines of one receipt or kitchen ticket.
inline constexpr std::size_t kItemLinesBound = 100;
inline constexpr std::size_t kMonthDaysBound = 31;
// The web interface prints at most 200 prepaid transactions and says so.
inline constexpr std::size_t kPrepaidRowsBound = 200;

// A field with a bound of its own.
struct SizeBound {
  std::string_view key;
  std::size_t most;
};

std::size_t character_count(std::string_view utf8);
// Throw DecodeError when the text or the list is longer than `most`; an empty
// key leaves out " in `{key}`" (an argument, which the command layer names).
void check_text_size(std::string_view text, std::size_t most, std::string_view key);
void check_list_size(std::size_t size, std::size_t most, std::string_view key);

namespace print_bounds_detail {

template <class M>
void check_member(const M& value, std::string_view key, std::optional<std::size_t> most) {
  using namespace commands::record_detail;
  if constexpr (std::is_same_v<M, std::string>) {
    check_text_size(value, most.value_or(kTextBound), key);
  } else if constexpr (IsOptional<M>::value) {
    if (value) check_member(*value, key, most);
  } else if constexpr (IsVector<M>::value || requires { typename M::key_type; }) {
    check_list_size(value.size(), most.value_or(kListBound), key);
    if constexpr (std::is_same_v<typename M::value_type, std::string>) {
      for (const auto& line : value) check_text_size(line, kTextBound, key);
    }
  }
}

}  // namespace print_bounds_detail

// Checks every text and list member of `record` (its nested records are
// checked when they are read) against its own bound in `own`, else against
// kTextBound or kListBound.
template <commands::Record R>
void check_print_bounds(const R& record, std::initializer_list<SizeBound> own = {}) {
  commands::for_each_field<R>([&](std::size_t, const auto& f) {
    std::optional<std::size_t> most;
    for (const auto& bound : own) {
      if (bound.key == f.key) most = bound.most;
    }
    print_bounds_detail::check_member(record.*(f.member), f.key, most);
  });
}

// A text argument of a print command, at most `Most` characters long.
template <std::size_t Most>
struct BoundedText {
  std::string text;
};

}  // namespace hardware::printer

template <std::size_t Most>
struct commands::ValueReader<hardware::printer::BoundedText<Most>> {
  static hardware::printer::BoundedText<Most> read(const Json& value) {
    auto text = ValueReader<std::string>::read(value);
    hardware::printer::check_text_size(text, Most, {});
    return {std::move(text)};
  }
};
