/*
 * Decides which database role and claims a request carries. The API key must be one of the two
 * configured keys; a bearer token, when present, then takes over the decision, and otherwise the
 * key itself serves as the token. Token verification is shared with callers that have only a
 * token, and refusals come back as ApiError values in the variant.
 */
#include "caller.h"

#include <chrono>

#include "jwt.h"

namespace hosted {

namespace {

// The only roles a signed token may name.
const char* const kRoles[] = {"anon", "authenticated", "service_role"};

ApiError no_key() {
  return ApiError(401, "", "No API key found in request", std::nullopt,
                  "No `apikey` request header or url param was found.");
}

ApiError bad_key() {
  return ApiError(401, "", "Invalid API key", std::nullopt, "Double check your publishable or secret API key.");
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::variant<Caller, ApiError> caller_from_token(const ServiceSettings& settings, const std::string& token,
                                                 std::int64_t now_seconds) {
  // The configured keys are compared as plain strings before any JWT parsing and yield claims with
  // nothing but a role.
  if (token == settings.publishable_key) return Caller{"anon", {{"role", "anon"}}};
  if (token == settings.secret_key) return Caller{"service_role", {{"role", "service_role"}}};
  auto verified = verify_token(token, settings.jwt_secret, now_seconds);
  if (auto* problem = std::get_if<TokenProblem>(&verified)) {
    switch (*problem) {
      case TokenProblem::expired:
        return ApiError(401, "PGRST303", "JWT expired");
      case TokenProblem::bad_signature:
        return ApiError(401, "PGRST301", "JWSError JWSInvalidSignature");
      case TokenProblem::malformed:
        // Leaves the switch for the shared answer below it.
        break;
    }
    return ApiError(401, "PGRST301", "JWSError (CompactDecodeError Invalid number of parts)");
  }
  auto claims = std::get<nlohmann::json>(std::move(verified));
  // A missing role becomes the empty string, which matches no known role and so answers 401.
  const std::string role = claims.value("role", "");
  for (const char* known : kRoles)
    if (role == known) return Caller{role, std::move(claims)};
  return ApiError(401, "PGRST301", "JWT role is not one of anon, authenticated, service_role");
}

std::variant<Caller, ApiError> identify_caller(const ServiceSettings& settings, const std::optional<std::string>& apikey,
                                               const std::optional<std::string>& authorization,
                                               std::int64_t now_seconds) {
  if (!apikey || apikey->empty()) return no_key();
  const bool publishable = *apikey == settings.publishable_key;
  const bool secret = *apikey == settings.secret_key;
  if (!publishable && !secret) return bad_key();
  if (!authorization || authorization->empty()) return caller_from_token(settings, *apikey, now_seconds);
  const std::string prefix = "Bearer ";
  // The prefix match is case-sensitive, and the size test also refuses "Bearer " with nothing
  // after it.
  if (authorization->size() <= prefix.size() || authorization->compare(0, prefix.size(), prefix) != 0)
    return ApiError(401, "PGRST301", "Authorization header is not a bearer token");
  return caller_from_token(settings, authorization->substr(prefix.size()), now_seconds);
}

}  // namespace hosted
