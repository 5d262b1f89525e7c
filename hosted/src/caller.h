#pragma once
// Who is calling: the API key and the bearer token of a request decide the
// database role and the claims that the request carries into the database.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "api_error.h"
#include "settings.h"

namespace hosted {

struct Caller {
  std::string role;  // "anon", "authenticated" or "service_role"
  nlohmann::json claims;
  bool signed_in() const { return role != "anon"; }
};

// `apikey` and `authorization` are the header values (absent when missing).
std::variant<Caller, ApiError> identify_caller(const ServiceSettings& settings, const std::optional<std::string>& apikey,
                                               const std::optional<std::string>& authorization,
                                               std::int64_t now_seconds);

// Only the token: what realtime channels present when they join.
std::variant<Caller, ApiError> caller_from_token(const ServiceSettings& settings, const std::string& token,
                                                 std::int64_t now_seconds);

std::int64_t unix_now();

}  // namespace hosted
