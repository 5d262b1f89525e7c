/*
 * Sorts a request by path prefix, identifies its caller and parses the body of a call, giving back
 * either a checked request or a finished answer. The steps run from cheap to costly: header
 * encoding, route, key and token, and the body last, so that a caller who is refused causes no
 * JSON parsing. Auth paths branch off early, since a bad token there does not end the request.
 */
#include "request_check.h"

#include "api_error.h"
#include "auth_service.h"
#include "client_input.h"

namespace hosted {

namespace {

bool under(const std::string& path, std::string_view prefix) { return path.starts_with(prefix); }

// A call's arguments, or the refusal of its body.
std::variant<nlohmann::json, Answer> call_body(const Request& request, Route route) {
  // An empty body is read as "{}", so a call without arguments gets an empty object and not a
  // parse error.
  auto parsed = parse_client_json(request.body.empty() ? "{}" : request.body, true);
  if (parsed.problem == JsonProblem::none) return std::move(parsed.value);
  // A function call gets this one answer whatever the problem was; the cases below tell procedure
  // callers which it was.
  if (route == Route::function) return json_answer(400, R"({"error":"INVALID_JSON"})");
  switch (parsed.problem) {
    case JsonProblem::too_deep:
      return error_answer(ApiError(400, "PGRST102", "Empty or invalid json",
                                   "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels is not accepted"));
    case JsonProblem::duplicate_key:
      return error_answer(ApiError(400, "PGRST102", "Empty or invalid json", "A member is named twice in the object"));
    default:
      return error_answer(ApiError(400, "PGRST102", "Empty or invalid json"));
  }
}

}  // namespace

std::variant<CheckedRequest, Answer> check_request(const ServiceSettings& settings, const Request& request) {
  // Header values travel into the database as JSON text, which must be UTF-8.
  for (const auto& [name, value] : request.headers)
    if (!valid_utf8(value)) return json_answer(400, R"({"message":"Request header values must be UTF-8"})");
  CheckedRequest checked;
  if (under(request.path, "/auth/v1")) {
    if (auto refused = refuse_unknown_key(settings, request)) return *refused;
    checked.route = Route::auth;
    auto caller = identify_caller(settings, request.header("apikey"), request.header("authorization"), unix_now());
    // An error from identify_caller is dropped here and leaves caller empty. The API key has
    // already been judged by refuse_unknown_key, so what is let through is a missing or failed
    // session.
    if (auto* known = std::get_if<Caller>(&caller)) checked.caller = std::move(*known);
    return checked;
  }
  const bool rest = under(request.path, "/rest/v1");
  // An unknown path is answered 404 before the key is looked at.
  if (!rest && !under(request.path, "/functions/v1/"))
    return json_answer(404, R"({"message":"no route matched with those values"})");
  checked.route = rest ? Route::rest : Route::function;
  auto caller = identify_caller(settings, request.header("apikey"), request.header("authorization"), unix_now());
  if (auto* error = std::get_if<ApiError>(&caller)) return error_answer(*error);
  checked.caller = std::get<Caller>(std::move(caller));
  // The probe stands after the caller check, so it gets this answer only with a key that holds.
  if (rest && (request.path == "/rest/v1" || request.path == "/rest/v1/"))
    return json_answer(200, R"({"service":"rest","schema":"public"})");
  // A POST to a function counts as a call, while under rest only a POST below /rpc/ does. For
  // other requests the body is not parsed and checked.body stays null.
  const bool call = request.method == "POST" && (!rest || under(request.path, "/rest/v1/rpc/"));
  if (call) {
    auto body = call_body(request, checked.route);
    if (auto* refused = std::get_if<Answer>(&body)) return std::move(*refused);
    checked.body = std::get<nlohmann::json>(std::move(body));
  }
  return checked;
}

}  // namespace hosted
