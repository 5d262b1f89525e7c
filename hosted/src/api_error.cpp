/*
 * Turns failures into the JSON error answers that clients receive. A database error arrives with
 * its SQLSTATE, which decides the HTTP status, while the two fixed constructors supply their own
 * status and code. Either kind is serialized in one place, where text that is not valid UTF-8 is
 * replaced instead of making the dump throw.
 */
#include "api_error.h"

#include "database.h"

namespace hosted {

nlohmann::json ApiError::body() const {
  nlohmann::json out = {{"code", code}, {"message", message}};
  out["details"] = details ? nlohmann::json(*details) : nlohmann::json(nullptr);
  out["hint"] = hint ? nlohmann::json(*hint) : nlohmann::json(nullptr);
  return out;
}

namespace {

// Exact codes are tested before their class prefixes, so the order matters: 23505 answers 409,
// while 23502 falls through to the "23" class and answers 400.
int status_for(const std::string& sqlstate, bool signed_in) {
  auto starts = [&](const char* prefix) { return sqlstate.rfind(prefix, 0) == 0; };
  if (sqlstate == "42501") return signed_in ? 403 : 401;
  if (sqlstate == "42883" || sqlstate == "42P01") return 404;
  if (sqlstate == "23503" || sqlstate == "23505" || sqlstate == "40001") return 409;
  if (sqlstate == "25006") return 405;
  if (sqlstate == "57014") return 504;
  if (starts("08") || starts("53") || sqlstate == "57P01") return 503;
  if (starts("22") || starts("23") || starts("42") || starts("P0") || starts("2F")) return 400;
  if (starts("XX")) return 500;
  return 400;
}

// Empty detail or hint text becomes JSON null in the body.
std::optional<std::string> non_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ApiError from_db_error(const DbError& error, bool signed_in) {
  return ApiError(status_for(error.sqlstate, signed_in), error.sqlstate, error.message, non_empty(error.detail),
                  non_empty(error.hint));
}

Answer error_answer(const ApiError& error) {
  return json_answer(error.status, error.body().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ApiError connection_wait_error() {
  return ApiError(504, "PGRST003", "Timed out acquiring connection from connection pool.");
}

ApiError parse_error(const std::string& message, const std::string& details) {
  return ApiError(400, "PGRST100", message, details);
}

}  // namespace hosted
