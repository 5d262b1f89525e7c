/*
 * Serves sign-up, password sign-in, token refresh, the current user and sign-out, with its state
 * in the local_auth tables. Each request first passes the API key check and is then dispatched on
 * path and method. Sign-up, password sign-in and refresh all end in one shared step that stores a
 * new refresh token digest and signs an access token, inside the transaction that their handler
 * opened. The current user and sign-out start from verified token claims instead. Expected
 * refusals are returned as answers, mostly through variants that the handlers unpack before going
 * on.
 */
#include "auth_service.h"

#include <nlohmann/json.hpp>

#include "caller.h"
#include "client_input.h"
#include "jwt.h"
#include "pairing_checks.h"
#include "rest_query.h"

namespace hosted {

namespace {

// A refresh token may be presented again for this long after it was rotated,
// so that two windows refreshing at once do not end their shared session.
constexpr int kReuseSeconds = 10;

// The shape differs from ApiError: "code" holds the numeric HTTP status and the textual code goes
// into "error_code".
Answer auth_error(int status, const std::string& code, const std::string& message) {
  Answer a = json_answer(status, nlohmann::json{{"code", status}, {"error_code", code}, {"msg", message}}.dump());
  return a;
}

// Yields the whole user object as one text value, or no row when the id is unknown. The lateral
// join works out the provider name once for its two uses: an anonymous user gets provider
// "anonymous" and providers ["anonymous"]. The same object feeds the token claims and the current
// user answer, so a change here reaches both.
constexpr const char* kUserJson = R"SQL(
select json_build_object(
  'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', coalesce(u.email, ''), 'phone', '',
  'app_metadata', json_build_object('provider', p.name, 'providers', json_build_array(p.name)),
  'user_metadata', u.user_metadata, 'identities', '[]'::json,
  'created_at', u.created_at, 'updated_at', u.updated_at, 'last_sign_in_at', u.last_sign_in_at,
  'is_anonymous', u.is_anonymous)::text
from local_auth.users u
cross join lateral (select case when u.is_anonymous then 'anonymous' else 'email' end as name) p
where u.id = $1
)SQL";

// The signed-in caller of a request that must carry a user's access token.
std::variant<nlohmann::json, Answer> bearer_claims(const ServiceSettings& settings, const Request& request) {
  // Without an Authorization header the API key itself is taken as the token. Its claims then hold
  // only a role, so the check for "sub" below answers 401.
  auto caller = identify_caller(settings, request.header("apikey"), request.header("authorization"), unix_now());
  if (auto* error = std::get_if<ApiError>(&caller))
    return auth_error(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, " + error->message);
  auto& claims = std::get<Caller>(caller).claims;
  if (!claims.contains("sub") || !claims["sub"].is_string() || !claims.contains("session_id"))
    return auth_error(401, "no_authorization", "This endpoint requires a valid Bearer token");
  return claims;
}

// A user's pairing holds only while the user has a sign-in session: an
// ended session is announced like every other end of a pairing, when the
// transaction commits.
void announce_session_end(Connection& conn, const std::string& user_id) {
  conn.exec("select pg_notify($1, $2)", {kPairingChangesChannel, user_id});
}

}  // namespace

std::optional<Answer> refuse_unknown_key(const ServiceSettings& settings, const Request& request) {
  auto key = request.header("apikey");
  // Either key opens the auth routes; a missing header is refused like a wrong one.
  if (key && (*key == settings.publishable_key || *key == settings.secret_key)) return std::nullopt;
  return json_answer(401, R"({"message":"Invalid API key","hint":"Double check your publishable or secret API key."})");
}

Answer AuthService::handle(const Request& request, const std::string& path) {
  // The key is checked before routing, so even an unknown path answers 401 without one.
  if (auto refused = refuse_unknown_key(settings_, request)) return *refused;
  if (path == "/signup" && request.method == "POST") return sign_up(request);
  if (path == "/token" && request.method == "POST") {
    // Values that match neither grant are skipped, not refused at once:
    // "grant_type=x&grant_type=password" still signs in by password. The 400 below comes only
    // after the whole query has been read.
    for (const auto& [name, value] : parse_query_string(request.query)) {
      if (name == "grant_type" && value == "refresh_token") return refresh(request);
      if (name == "grant_type" && value == "password") return password_sign_in(request);
    }
    return auth_error(400, "unsupported_grant_type",
                      "Only the refresh_token and password grants are offered by this service");
  }
  if (path == "/user" && request.method == "GET") return current_user(request);
  if (path == "/logout" && request.method == "POST") return sign_out(request);
  return auth_error(404, "not_found", "Not found");
}

namespace {

// The body of an auth request as JSON, or the refusal to answer.
std::variant<nlohmann::json, Answer> auth_body(const Request& request) {
  // An empty body counts as an empty object, which lets an anonymous sign-up come without one.
  auto parsed = parse_client_json(request.body.empty() ? "{}" : request.body);
  if (parsed.problem == JsonProblem::too_deep)
    return auth_error(400, "validation_failed",
                      "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels is not accepted");
  // Callers look up members by name, so an array or a bare value is refused here.
  if (!parsed.value.is_object()) return auth_error(400, "validation_failed", "Could not read the request body");
  return std::move(parsed.value);
}

}  // namespace

Answer AuthService::sign_up(const Request& request) {
  auto read = auth_body(request);
  if (auto* refused = std::get_if<Answer>(&read)) return *refused;
  const auto& body = std::get<nlohmann::json>(read);
  // The mere presence of one of these members refuses the request, even when its value is null or
  // empty.
  if (body.contains("email") || body.contains("phone") || body.contains("password"))
    return auth_error(422, "email_provider_disabled", "Email and phone sign-ups are disabled");
  // Missing metadata, or metadata that is not an object, ends up as {}; the sign-up is not refused
  // for it.
  nlohmann::json metadata = body.value("data", nlohmann::json::object());
  if (!metadata.is_object()) metadata = nlohmann::json::object();
  // The metadata rides in every access token, and so in every request header.
  const auto limit = static_cast<std::size_t>(settings_.limits.user_metadata_bytes);
  // The size is that of the compact re-serialized JSON, so whitespace in the request does not
  // count towards the limit.
  if (metadata.dump().size() > limit)
    return auth_error(400, "validation_failed", "User metadata must be at most " + std::to_string(limit) + " bytes of JSON");
  // Checked after validation and before a connection is taken: malformed requests never reach the
  // limiter, and limited ones never occupy the pool.
  if (!signups_.allow(request.client_address))
    return auth_error(429, "over_request_rate_limit", "Request rate limit reached");
  auto lease = pool_.acquire();
  // The user, the session and its first refresh token are written in one transaction, as each row
  // refers to the one before it.
  return in_transaction(*lease, [&](Connection& conn) {
    const std::string user_id =
        conn.exec("insert into local_auth.users (is_anonymous, user_metadata, last_sign_in_at) "
                  "values (true, $1::jsonb, now()) returning id",
                  {metadata.dump()})
            .text(0, 0);
    const std::string session_id =
        conn.exec("insert into local_auth.sessions (user_id) values ($1) returning id", {user_id}).text(0, 0);
    // The empty parent marks the first token of a session and is stored as null.
    return issue_session(conn, user_id, session_id, "");
  });
}

// E-mail and password sign-in, offered for the head office's administrators
// that the database holds (the stand-in seeds one). The password is compared
// inside the database with its bcrypt hash and is never written anywhere.
Answer AuthService::password_sign_in(const Request& request) {
  auto read = auth_body(request);
  if (auto* refused = std::get_if<Answer>(&read)) return *refused;
  const auto& body = std::get<nlohmann::json>(read);
  if (!body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
      !body["password"].is_string())
    return auth_error(400, "validation_failed", "email and password required");
  if (!password_sign_ins_.allow(request.client_address))
    return auth_error(429, "over_request_rate_limit", "Request rate limit reached");
  auto lease = pool_.acquire();
  return in_transaction(*lease, [&](Connection& conn) -> Answer {
    auto user = conn.exec("select local_auth.password_user($1, $2)",
                          {body["email"].get<std::string>(), body["password"].get<std::string>()});
    // No row and a null result get the same answer, so the reply does not tell an unknown e-mail
    // from a wrong password.
    if (user.size() == 0 || user.is_null(0, 0))
      return auth_error(400, "invalid_credentials", "Invalid login credentials");
    const std::string user_id = user.text(0, 0);
    conn.exec("update local_auth.users set last_sign_in_at = now(), updated_at = now() where id = $1", {user_id});
    // Each sign-in opens a session of its own and leaves the user's earlier sessions as they are.
    const std::string session_id =
        conn.exec("insert into local_auth.sessions (user_id) values ($1) returning id", {user_id}).text(0, 0);
    return issue_session(conn, user_id, session_id, "");
  });
}

Answer AuthService::refresh(const Request& request) {
  auto read = auth_body(request);
  if (auto* refused = std::get_if<Answer>(&read)) return *refused;
  const auto& body = std::get<nlohmann::json>(read);
  if (!body.contains("refresh_token") || !body["refresh_token"].is_string())
    return auth_error(400, "validation_failed", "refresh_token required");
  // The table is keyed by digest, so the presented token must be hashed before the lookup.
  const std::string hash = sha256_hex(body["refresh_token"].get<std::string>());
  auto lease = pool_.acquire();
  return in_transaction(*lease, [&](Connection& conn) -> Answer {
    // The locks on the token and its session make a second refresh with the same token wait for
    // the first transaction. It then sees the revocation time that the first one wrote. A token
    // not yet revoked reports an age of 0.
    auto rows = conn.exec(
        "select s.id, s.user_id, s.ended_at is not null, rt.revoked_at is not null, "
        "coalesce(extract(epoch from now() - rt.revoked_at), 0) "
        "from local_auth.refresh_tokens rt join local_auth.sessions s on s.id = rt.session_id "
        "where rt.token_hash = $1 for update of rt, s",
        {hash});
    // A token of an ended session is answered exactly like an unknown one.
    if (rows.size() == 0 || rows.text(0, 2) == "t")
      return auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    const std::string session_id = rows.text(0, 0);
    const std::string user_id = rows.text(0, 1);
    // A token rotated 4 seconds ago passes and gets a successor of its own; one rotated 11 seconds
    // ago ends the session. Exactly 10 seconds still passes.
    if (rows.text(0, 3) == "t" && std::stod(rows.text(0, 4)) > kReuseSeconds) {
      // A rotated token coming back late means it leaked: the session ends.
      conn.exec("update local_auth.sessions set ended_at = now() where id = $1", {session_id});
      // Revokes the tokens of the whole session, including successors already handed out.
      conn.exec("update local_auth.refresh_tokens set revoked_at = coalesce(revoked_at, now()) where session_id = $1",
                {session_id});
      announce_session_end(conn, user_id);
      return auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    // The coalesce keeps the first revocation time, so reuse does not extend the window: a token
    // rotated at second 0 and presented again at second 8 is still too old at second 11.
    conn.exec("update local_auth.refresh_tokens set revoked_at = coalesce(revoked_at, now()) where token_hash = $1",
              {hash});
    conn.exec("update local_auth.users set last_sign_in_at = now(), updated_at = now() where id = $1", {user_id});
    // The presented token's digest becomes the parent; two refreshes within the window give two
    // tokens with the same parent.
    return issue_session(conn, user_id, session_id, hash);
  });
}

// Must run on the connection of the caller's transaction: after a sign-up the user and session
// rows are not yet visible to other connections.
Answer AuthService::issue_session(Connection& conn, const std::string& user_id, const std::string& session_id,
                                  const std::string& parent_hash) {
  // The plain token goes only into the answer; the table receives its digest.
  const std::string refresh_token = random_hex(32);
  conn.exec(
      "insert into local_auth.refresh_tokens (token_hash, session_id, parent_hash) values ($1, $2, nullif($3, ''))",
      {sha256_hex(refresh_token), session_id, parent_hash});
  // The user is read afresh for each token, so a refresh picks up metadata changed since the last
  // one.
  auto user = nlohmann::json::parse(conn.exec(kUserJson, {user_id}).text(0, 0));
  // One clock reading serves "iat", "exp", "expires_at" and the "amr" timestamp, so they agree: at
  // 1000 with a lifetime of 3600, both expiry values are 4600.
  const auto now = unix_now();
  const auto expires_at = now + settings_.access_token_seconds;
  nlohmann::json claims = {
      {"iss", settings_.public_url + "/auth/v1"},
      {"sub", user_id},
      {"aud", "authenticated"},
      {"exp", expires_at},
      {"iat", now},
      {"email", user["email"]},
      {"phone", ""},
      {"app_metadata", user["app_metadata"]},
      {"user_metadata", user["user_metadata"]},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array(
                  {{{"method", user["is_anonymous"] == true ? "anonymous" : "password"}, {"timestamp", now}}})},
      {"session_id", session_id},
      {"is_anonymous", user["is_anonymous"]},
  };
  nlohmann::json session = {{"access_token", sign_token(claims, settings_.jwt_secret)},
                            {"token_type", "bearer"},
                            {"expires_in", settings_.access_token_seconds},
                            {"expires_at", expires_at},
                            {"refresh_token", refresh_token},
                            {"user", user}};
  return json_answer(200, session.dump());
}

Answer AuthService::current_user(const Request& request) {
  auto claims = bearer_claims(settings_, request);
  if (auto* refused = std::get_if<Answer>(&claims)) return *refused;
  const auto& c = std::get<nlohmann::json>(claims);
  auto lease = pool_.acquire();
  // An access token still verifies after sign-out until it expires, so the session row decides
  // whether it is live.
  auto live = lease->exec("select 1 from local_auth.sessions where id = $1::uuid and ended_at is null",
                          {c["session_id"].get<std::string>()});
  if (live.size() == 0)
    return auth_error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  auto user = lease->exec(kUserJson, {c["sub"].get<std::string>()});
  if (user.size() == 0) return auth_error(403, "user_not_found", "User from sub claim in JWT does not exist");
  return json_answer(200, user.text(0, 0));
}

Answer AuthService::sign_out(const Request& request) {
  auto claims = bearer_claims(settings_, request);
  if (auto* refused = std::get_if<Answer>(&claims)) return *refused;
  const auto& c = std::get<nlohmann::json>(claims);
  // Without a scope every session of the user ends; if the parameter is repeated, the last value
  // wins.
  std::string scope = "global";
  for (const auto& [name, value] : parse_query_string(request.query))
    if (name == "scope") scope = value;
  if (scope != "global" && scope != "local" && scope != "others")
    return auth_error(400, "validation_failed", "scope must be global, local or others");
  // Each variant mentions both $1 and $2, so one parameter list fits all three. The scope only
  // selects a fixed text and never enters the SQL itself.
  const std::string sessions =
      scope == "local"    ? "select $2::uuid where $1::uuid is not null"
      : scope == "others" ? "select id from local_auth.sessions where user_id = $1::uuid and id <> $2::uuid"
                          : "select id from local_auth.sessions where user_id = $1::uuid and $2::uuid is not null";
  auto lease = pool_.acquire();
  in_transaction(*lease, [&](Connection& conn) {
    const std::vector<Param> params{c["sub"].get<std::string>(), c["session_id"].get<std::string>()};
    // An already ended session keeps its first end time.
    conn.exec("update local_auth.sessions set ended_at = coalesce(ended_at, now()) where id in (" + sessions + ")",
              params);
    // The subquery does not filter on ended_at, so it still finds the sessions that the statement
    // above has just ended.
    conn.exec("update local_auth.refresh_tokens set revoked_at = coalesce(revoked_at, now()) "
              "where session_id in (" + sessions + ")",
              params);
    // Sent for every scope, even when no session row changed.
    announce_session_end(conn, c["sub"].get<std::string>());
  });
  return Answer{204, "", {}};
}

}  // namespace hosted
