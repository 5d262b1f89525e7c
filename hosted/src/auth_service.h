#pragma once
// The auth routes under /auth/v1: anonymous sign-up, token refresh with
// rotation, the current user and sign-out. Users, sessions and refresh tokens
// live in the service's own schema "local_auth"; refresh tokens are kept as
// SHA-256 digests only. Access tokens are HS256 tokens with the claims the
// database procedures read.

#include <optional>

#include "database.h"
#include "http_types.h"
#include "rate_limiter.h"
#include "settings.h"

namespace hosted {

// 401 for a request to the auth routes without a key of this service; none
// for one with a key.
std::optional<Answer> refuse_unknown_key(const ServiceSettings& settings, const Request& request);

class AuthService {
 public:
  AuthService(const ServiceSettings& settings, Pool& pool)
      : settings_(settings), pool_(pool),
        signups_(settings.limits.signups_per_minute),
        password_sign_ins_(settings.limits.signups_per_minute) {}

  // `path` is what follows "/auth/v1".
  Answer handle(const Request& request, const std::string& path);

 private:
  Answer sign_up(const Request& request);
  Answer password_sign_in(const Request& request);
  Answer refresh(const Request& request);
  Answer current_user(const Request& request);
  Answer sign_out(const Request& request);
  // A new refresh token and access token for the session.
  Answer issue_session(Connection& conn, const std::string& user_id, const std::string& session_id,
                       const std::string& parent_hash);

  const ServiceSettings& settings_;
  Pool& pool_;
  RateLimiter signups_;            // per client address
  RateLimiter password_sign_ins_;  // per client address: password guessing is slow
};

}  // namespace hosted
