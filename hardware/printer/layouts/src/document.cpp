#include "document.h"

#include <algorithm>

#include "cp949/cp949.h"

namespace hardware::printer {
namespace {

// Room kept for what a cut document ends with: the resets, the mark line, a
// note of one line (42 columns, at most 21 characters of 9 bytes) and the
// four empty lines of the paper feed.
constexpr std::size_t kEndingBytes = 320;
constexpr std::size_t kEndingLines = 8;

std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
}

// A one-line text: its line breaks become blanks.
std::string one_line(std::string_view text) {
  std::string line(text);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

std::size_t lines_for_width(std::size_t width, std::size_t columns) {
  return std::max<std::size_t>(1, (width + columns - 1) / columns);
}

// The columns a text takes on paper: the bytes it is sent as, one column
// each. A character EUC-KR has is two bytes wide; one it lacks prints as its
// reference "&#NNNN;", six to ten columns.
std::size_t printed_width(std::string_view text) { return cp949::encode(text).size(); }

// The paper lines a text takes, in lines of the normal size: each of its
// lines wraps at `columns` and each printed line is `height` lines tall.
std::size_t paper_lines(std::string_view text, std::size_t columns, std::size_t height) {
  std::size_t lines = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines += height * lines_for_width(printed_width(text.substr(start, end - start)), columns);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// The longest leading part of `text` (whole characters) whose encoded bytes
// and paper lines stay within `bytes` and `lines`.
std::string_view fitting_part(std::string_view text, std::size_t columns, std::size_t height, std::size_t bytes,
                              std::size_t lines) {
  std::size_t used_bytes = 2;  // the CR LF that ends the line
  std::size_t done_lines = 0;  // of the finished text lines
  std::size_t width = 0;       // of the current text line
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = utf8_length(text, at);
    const std::string_view character = text.substr(at, length);
    const bool line_break = character == "\n";
    const std::size_t char_bytes = line_break ? 1 : printed_width(character);
    std::size_t next_width = width;
    std::size_t next_done = done_lines;
    if (line_break) {
      next_done += height * lines_for_width(width, columns);
      next_width = 0;
    } else {
      next_width += char_bytes;
    }
    if (used_bytes + char_bytes > bytes || next_done + height * lines_for_width(next_width, columns) > lines) break;
    used_bytes += char_bytes;
    done_lines = next_done;
    width = next_width;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace

Document& Document::size(CharacterSize size) {
  if (cut_) return *this;
  push_character_size(bytes_, size);
  // Double and quadruple width fit half and a quarter of the columns; double
  // and quadruple height take two and four lines of paper.
  columns_ = size == CharacterSize::double_size ? kPaperColumns / 2
             : size == CharacterSize::quad      ? kPaperColumns / 4
                                                : kPaperColumns;
  line_height_ = size == CharacterSize::normal ? 1 : size == CharacterSize::quad ? 4 : 2;
  return *this;
}

Document& Document::line(std::string_view text) {
  put(one_line(text));
  return *this;
}

Document& Document::text_with_breaks(std::string_view text) {
  put(text);
  return *this;
}

void Document::put(std::string_view raw) {
  if (cut_) return;
  const std::string text = compose_hangul(raw);
  std::string encoded;
  push_encoded_line(encoded, text);
  const std::size_t lines = paper_lines(text, columns_, line_height_);
  const std::size_t byte_room = kDocumentByteBound - kEndingBytes - std::min(bytes_.size(), kDocumentByteBound - kEndingBytes);
  const std::size_t line_room = kDocumentLineBound - kEndingLines - std::min(paper_lines_, kDocumentLineBound - kEndingLines);
  if (encoded.size() <= byte_room && lines <= line_room) {
    bytes_ += encoded;
    paper_lines_ += lines;
    return;
  }
  cut_ = true;
  const std::string_view part = fitting_part(text, columns_, line_height_, byte_room, line_room);
  if (!part.empty()) push_encoded_line(bytes_, part);
}

std::string Document::take(std::string_view cut_note) {
  if (cut_) {
    push_character_size(bytes_, CharacterSize::normal);
    push_emphasis(bytes_, false);
    push_alignment(bytes_, Alignment::left);
    push_encoded_line(bytes_, kCutMark);
    if (!cut_note.empty()) {
      push_emphasis(bytes_, true);
      push_encoded_line(bytes_, truncate_to_width(one_line(cut_note), kPaperColumns));
      push_emphasis(bytes_, false);
    }
    for (int i = 0; i < 4; ++i) push_encoded_line(bytes_, {});
  }
  return std::move(bytes_);
}

std::string store_line(const std::optional<std::string>& name, const std::optional<std::string>& branch) {
  std::string line = name.value_or("Mirelund Coffee");
  if (non_empty(branch)) line += "(" + *branch + ")";
  return line;
}

std::string labelled_row(std::string_view label, std::string_view value) {
  return pad_end_to_width(label, 14) + std::string(value);
}

}  // namespace hardware::printer
