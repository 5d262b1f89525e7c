/*
 * Collects the simple members at the start of a call's JSON text without reading the rest, and
 * words the refusal of a call that is too long. The parser hands LeadingMembers one token at a
 * time, and a handler that answers false ends the parse, so the result is whatever was stored
 * until then.
 */
#include "commands/call_text.h"

#include "commands/command_table.h"

namespace commands {
namespace {

using nlohmann::json;

// Takes the outer object's members until the first structured value, then
// stops the parser.
class LeadingMembers : public nlohmann::json_sax<json> {
 public:
  // An object from the start, so text that yields nothing gives {} and not null.
  json members = json::object();

  bool null() override { return take(nullptr); }
  bool boolean(bool value) override { return take(value); }
  bool number_integer(number_integer_t value) override { return take(value); }
  bool number_unsigned(number_unsigned_t value) override { return take(value); }
  bool number_float(number_float_t value, const string_t&) override { return take(value); }
  bool string(string_t& value) override { return take(value); }
  bool binary(binary_t&) override { return false; }
  // True for the outermost brace only; a second one, such as the value of args, ends the parse.
  bool start_object(std::size_t) override { return !inside_ && (inside_ = true); }
  bool key(string_t& key) override {
    key_ = key;
    return true;
  }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool take(json value) {
    if (!inside_) return false;
    // A repeated key overwrites its earlier value.
    members[key_] = std::move(value);
    return true;
  }
  bool inside_ = false;
  std::string key_;
};

}  // namespace

json leading_members(std::string_view head) {
  LeadingMembers reader;
  // The returned flag is ignored: a cut head or malformed text also ends in false, and the members
  // read before that still count.
  json::sax_parse(head, &reader);
  return std::move(reader.members);
}

std::string oversized_call_refusal(std::string_view command) {
  return argument_error_text(command, "args", "input longer than " + std::to_string(kMaxCallTextBytes) + " bytes");
}

}  // namespace commands
