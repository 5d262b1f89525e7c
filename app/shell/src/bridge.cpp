/*
 * Builds the texts that go from the shell to a page and reads the messages that come back. A
 * window's script is a template filled with its label and token; a message from it is split into
 * token, command and arguments, and the answer returns as a JSON pair. Labels, tokens, event names
 * and payloads enter JavaScript as ASCII-only JSON, which keeps them literals.
 */
#include "bridge.h"

#include "bridge_script.h"
#include "commands/call_text.h"

#include <sys/random.h>

#include <array>
#include <cstdio>

namespace app_shell {

namespace {

using nlohmann::json;

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contains the marker cannot make
  // the loop run forever.
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

std::string js_string(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(std::string_view label, std::string_view token) {
  std::string script(kBridgeScript);
  replace_all(script, "__LABEL__", js_string(label));
  replace_all(script, "__TOKEN__", js_string(token));
  // Goes in without quotes, because it is part of a property path and not a string.
  replace_all(script, "__CHANNEL__", kMessageChannel);
  return script;
}

std::string new_bridge_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for, so each round continues behind those
    // already filled.
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

std::string event_delivery_script(std::string_view event, const json& payload) {
  return "window.__MIRELUND_SHELL_EVENT__ && window.__MIRELUND_SHELL_EVENT__(" + js_string(event) + ", " +
         payload.dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace) + ");";
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  const bool too_long = text.size() > commands::kMaxCallTextBytes;
  // Text that is not JSON gives a discarded value instead of an exception, and the object test
  // below turns it away.
  json message = too_long ? commands::leading_members(text) : json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto token = message.find("token");
  const auto cmd = message.find("cmd");
  if (token == message.end() || !token->is_string() || cmd == message.end() || !cmd->is_string()) {
    return std::nullopt;
  }
  // Moved, never copied: arguments nested too deep are refused before
  // anything copies them.
  const auto args = message.find("args");
  return BridgeMessage{token->get<std::string>(), cmd->get<std::string>(),
                       args == message.end() ? json::object() : std::move(*args), too_long};
}

bool is_packed_origin(std::string_view uri) {
  const std::string prefix = std::string(kPackedOrigin) + "/";
  return uri == kPackedOrigin || uri.substr(0, prefix.size()) == prefix;
}

std::string answer_envelope(const commands::Answer& answer) {
  // A successful answer already holds JSON text and is inserted as it is; an error is plain text
  // and still has to be quoted.
  if (answer.ok()) return "[true," + answer.text() + "]";
  return json::array({false, answer.text()}).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string not_allowed_text(std::string_view command) { return "Command " + std::string(command) + " not allowed"; }

}  // namespace app_shell
