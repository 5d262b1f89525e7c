#pragma once
// The realtime socket: a WebSocket over the TLS connection whose request
// asked for the upgrade, speaking the realtime protocol with the hub.

#include <boost/asio/awaitable.hpp>
#include <string_view>
#include <variant>

#include "caller.h"
#include "websocket_channel.h"

namespace hosted {

struct Services;

// Who the upgrade's API key (the `apikey` of its query) makes the client; an
// error for a key of no project (answered 401, the upgrade refused).
std::variant<Caller, ApiError> realtime_caller(const ServiceSettings& settings, std::string_view target);

// Answers the upgrade and serves the socket until it closes. `request` is
// the upgrade request, `apikey_caller` what realtime_caller found.
boost::asio::awaitable<void> serve_realtime(Services& s, TlsChannel stream, WebSocketChannel::UpgradeRequest request,
                                            Caller apikey_caller);

}  // namespace hosted
