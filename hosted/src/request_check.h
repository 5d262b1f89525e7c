#pragma once
// What the service settles about a request before the request takes any
// place among those waiting for the database: who calls (the API key and the
// session's access token, refused at once when they do not hold) and, for a
// procedure or edge function call, its body, parsed here once and handed on
// to the call. A request that cannot be run costs no turn of anybody else's.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <variant>

#include "caller.h"
#include "http_types.h"
#include "settings.h"

namespace hosted {

enum class Route { rest, function, auth };

struct CheckedRequest {
  Route route = Route::rest;
  // Who calls. For the auth routes, which check their own callers, the
  // session of a valid token when one came, else nothing.
  std::optional<Caller> caller;
  // The arguments of a procedure or function call (an empty object for an
  // empty body); null for any other request.
  nlohmann::json body;
};

// Bodies larger than this are parsed off the network thread.
inline constexpr std::size_t kInlineParseBytes = 64 * 1024;

// The checked request, or the answer given at once: 400 for a header value
// that is not UTF-8; 401 for a missing or
// unknown key or a token that does not hold; 400 for a call's body that is
// not JSON, nests too deep or names a top-level member twice (PGRST102 for
// procedures, INVALID_JSON for functions); 404 for an unknown route; and the
// connectivity probe of /rest/v1/, which needs no database.
std::variant<CheckedRequest, Answer> check_request(const ServiceSettings& settings, const Request& request);

}  // namespace hosted
