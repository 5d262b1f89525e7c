#pragma once
// The bridge between a page and the shell: the script that every window's
// top frame gets before its own scripts run, and the reading of what that
// script sends.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/call.h"

namespace app_shell {

// The name of the page's message channel (window.webkit.messageHandlers.*).
inline constexpr std::string_view kMessageChannel = "mirelund";

// The packed interface is served under this scheme and origin.
inline constexpr std::string_view kPackedScheme = "mirelund";
inline constexpr std::string_view kPackedOrigin = "mirelund://app";

// The script that defines window.__MIRELUND_SHELL__ for one window. `token`
// is the window's secret: only this script knows it, so a message without
// it did not come from the window's own top frame.
std::string bridge_script(std::string_view label, std::string_view token);

// A fresh secret of 32 random bytes, as hex.
std::string new_bridge_token();

// The JavaScript that hands an event to the page's listeners.
std::string event_delivery_script(std::string_view event, const nlohmann::json& payload);

// What the bridge script sends: {"token", "cmd", "args"} as JSON text. A
// text longer than commands::kMaxCallTextBytes is read only up to its
// arguments: `too_long` is set and `args` stays empty (the call is answered
// with its refusal). `text` may be the head of a longer message: the first
// kMaxCallTextBytes + 1 bytes are enough.
struct BridgeMessage {
  std::string token;
  std::string command;
  nlohmann::json args;
  bool too_long = false;
};
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

// True when `uri` is a page of the packed interface.
bool is_packed_origin(std::string_view uri);

// The page's answer: the JSON text [true, value] or [false, "error text"],
// which the bridge script turns into a resolved or rejected promise.
std::string answer_envelope(const commands::Answer& answer);

// The text a refused call is rejected with.
std::string not_allowed_text(std::string_view command);

}  // namespace app_shell
