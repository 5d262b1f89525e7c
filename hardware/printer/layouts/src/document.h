#pragma once
// How the layouts write a document: a list of lines and commands, top to
// bottom. Only this and printer_text know bytes and columns.

#include <optional>
#include <string>
#include <string_view>

#include "hardware/printer/layouts/printer_text.h"
#include "platform/clock.h"

namespace hardware::printer {

class Document {
 public:
  // Every document begins by initialising the printer.
  Document() { push_initialize(bytes_); }

  Document& centre() { return align(Alignment::centre); }
  Document& left() { return align(Alignment::left); }
  Document& bold(bool on) {
    push_emphasis(bytes_, on);
    return *this;
  }
  Document& size(CharacterSize size) {
    push_character_size(bytes_, size);
    return *this;
  }
  Document& line(std::string_view text) {
    push_encoded_line(bytes_, text);
    return *this;
  }
  Document& blank(int count = 1) {
    for (int i = 0; i < count; ++i) line({});
    return *this;
  }
  Document& separator() { return line(std::string(kPaperColumns, '-')); }
  Document& bold_line(std::string_view text) { return bold(true).line(text).bold(false); }
  // A label at the left and its value at the right of one line.
  Document& row(std::string_view label, std::string_view value) { return line(two_column_line(label, value)); }
  // Centred, emphasised, in `size`; the size and emphasis are reset after it.
  Document& title(std::string_view text, CharacterSize size) {
    return centre().bold(true).size(size).line(text).size(CharacterSize::normal).bold(false);
  }

  std::string take() { return std::move(bytes_); }

 private:
  Document& align(Alignment alignment) {
    push_alignment(bytes_, alignment);
    return *this;
  }

  std::string bytes_;
};

// Present and holding at least one character.
inline bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The store name line of the headers: the name ("Mirelund Coffee" when none;
// an empty name stays empty), with the branch in parentheses when there is one.
std::string store_line(const std::optional<std::string>& name, const std::optional<std::string>& branch);

// A slip row: the label left-aligned in 14 columns, the value right after it.
std::string labelled_row(std::string_view label, std::string_view value);

}  // namespace hardware::printer
