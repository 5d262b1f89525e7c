#include "bridge.h"

#include <sys/random.h>

#include <array>
#include <cstdio>

namespace app_shell {

namespace {

using nlohmann::json;

// Runs in the top frame of every window before the page's own scripts.
// Everything it keeps (the channel, the token, the listeners) lives in this
// closure; the page sees only the frozen bridge object.
constexpr std::string_view kBridgeScript = R"JS((() => {
  const label = __LABEL__;
  const token = __TOKEN__;
  const channel = window.webkit.messageHandlers.__CHANNEL__;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  const toBase64 = (bytes) => {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  };
  // Binary file contents travel as base64 text.
  const prepare = (cmd, args) => {
    if (cmd !== 'shell:fs.writeFile' || args === null || typeof args !== 'object') return args;
    const data = args.data;
    let bytes = null;
    if (data instanceof ArrayBuffer) bytes = new Uint8Array(data);
    else if (ArrayBuffer.isView(data)) bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    else if (Array.isArray(data)) bytes = Uint8Array.from(data);
    return bytes ? { ...args, data: toBase64(bytes) } : args;
  };

  const invoke = async (cmd, args) => {
    if (typeof cmd !== 'string') throw 'invoke: the command name must be a string';
    let message;
    try {
      message = JSON.stringify({ token, cmd, args: args === undefined ? {} : prepare(cmd, args) });
    } catch (error) {
      throw 'invoke: the arguments of ' + cmd + ' are not JSON: ' + String(error);
    }
    let reply;
    try {
      reply = await post(message);
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    const [ok, value] = JSON.parse(reply);
    if (ok) return value;
    throw value;
  };

  const listen = (event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('listen: the handler must be a function');
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Set()));
    const entry = { handler };
    handlers.add(entry);
    return () => { handlers.delete(entry); };
  };

  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const { handler } of [...handlers]) {
      try { handler(payload); } catch (error) { console.error('[shell] listener of ' + event + ' failed:', error); }
    }
  };

  const fixed = { configurable: false, enumerable: false, writable: false };
  Object.defineProperty(window, '__MIRELUND_SHELL__', { ...fixed, value: Object.freeze({ label, invoke, listen }) });
  Object.defineProperty(window, '__MIRELUND_SHELL_EVENT__', { ...fixed, value: deliver });
})();
)JS";

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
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
  replace_all(script, "__CHANNEL__", kMessageChannel);
  return script;
}

std::string new_bridge_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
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
  const json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto token = message.find("token");
  const auto cmd = message.find("cmd");
  if (token == message.end() || !token->is_string() || cmd == message.end() || !cmd->is_string()) {
    return std::nullopt;
  }
  const auto args = message.find("args");
  return BridgeMessage{token->get<std::string>(), cmd->get<std::string>(),
                       args == message.end() ? json::object() : *args};
}

bool is_packed_origin(std::string_view uri) {
  const std::string prefix = std::string(kPackedOrigin) + "/";
  return uri == kPackedOrigin || uri.substr(0, prefix.size()) == prefix;
}

std::string answer_envelope(const commands::Answer& answer) {
  if (answer.ok()) return "[true," + answer.text() + "]";
  return json::array({false, answer.text()}).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string not_allowed_text(std::string_view command) { return "Command " + std::string(command) + " not allowed"; }

}  // namespace app_shell
