#pragma once
// How the layouts write a document: a list of lines and commands, top to
// bottom. Only this and printer_text know bytes and columns.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "hardware/printer/layouts/printer_text.h"
#include "platform/clock.h"

namespace hardware::printer {

// What one built document may cost. A print command holds the command
// thread while its printers take the document in, and a slow printer line
// (9600 baud) takes about 1 s for each 1,000 bytes; text EUC-KR lacks costs
// 9 bytes a character, and a line break in a text costs one byte and a paper
// line. Paper is counted as it prints, in lines of the normal size: a line in
// double height or double size takes two, one in quadruple size four, and a
// character EUC-KR lacks is as wide as its "&#NNNN;" reference. The bounds
// stay well above any real document: with the default kitchen layout (items
// in double height, options in double size) a kitchen ticket of 150 item
// lines with three options each, a 200-character item name and a
// 1,000-character request is about 26,000 bytes and 1,740 paper lines (the
// largest order the interface takes, 200 such lines, about 33,000 bytes and
// 2,300 lines), a prepaid history of 200 rows about 25,000 bytes and 620
// lines, a receipt of 150 items about 15,000 bytes. Beyond them the document
// is cut at the line that reaches them (that line cut to what still fits)
// and ends with kCutMark and the paper feed, so that the paper shows that
// something is missing: 4,000 lines are about 15 m of paper. With the drain
// wait ending at the job's time-out, a job then ends within about the 25 s
// job time-out on lines of 19200 baud and more, and within about 50 s on a
// 9600-baud line (a ticket of emoji took 16 minutes).
inline constexpr std::size_t kDocumentByteBound = 48 * 1024;
inline constexpr std::size_t kDocumentLineBound = 4'000;
inline constexpr std::string_view kCutMark = "*** 출력 한도 초과: 이하 생략 ***";

class Document {
 public:
  // Every document begins by initialising the printer.
  Document() { push_initialize(bytes_); }

  Document& centre() { return align(Alignment::centre); }
  Document& left() { return align(Alignment::left); }
  Document& bold(bool on) {
    if (!cut_) push_emphasis(bytes_, on);
    return *this;
  }
  Document& size(CharacterSize size);
  // One line of text. A one-line field never moves the paper itself: line
  // breaks in it print as blanks.
  Document& line(std::string_view text);
  // A text whose own line breaks go to the paper as they are (the customer's
  // request on a kitchen ticket), ended like a line.
  Document& text_with_breaks(std::string_view text);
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

  // The bytes; a cut document ends with the mark, `cut_note` (what must not
  // be lost with the rest, such as a ticket's order number; cut to one line)
  // and the paper feed.
  std::string take(std::string_view cut_note = {});

 private:
  Document& align(Alignment alignment) {
    if (!cut_) push_alignment(bytes_, alignment);
    return *this;
  }
  // Appends `text` (line breaks kept) as one encoded line, or the part of it
  // that fits and then nothing more.
  void put(std::string_view text);

  std::string bytes_;
  std::size_t paper_lines_ = 0;
  std::size_t columns_ = kPaperColumns;  // of the current character size
  std::size_t line_height_ = 1;          // of the current character size, in lines of the normal size
  bool cut_ = false;
};

// Present and holding at least one character.
inline bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The store name line of the headers: the name ("Mirelund Coffee" when none;
// an empty name stays empty), with the branch in parentheses when there is one.
std::string store_line(const std::optional<std::string>& name, const std::optional<std::string>& branch);

// A slip row: the label left-aligned in 14 columns, the value right after it.
std::string labelled_row(std::string_view label, std::string_view value);

}  // namespace hardware::printer
