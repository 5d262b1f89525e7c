#include "document.h"

namespace hardware::printer {

std::string store_line(const std::optional<std::string>& name, const std::optional<std::string>& branch) {
  std::string line = name.value_or("Mirelund Coffee");
  if (non_empty(branch)) line += "(" + *branch + ")";
  return line;
}

std::string labelled_row(std::string_view label, std::string_view value) {
  return pad_end_to_width(label, 14) + std::string(value);
}

}  // namespace hardware::printer
