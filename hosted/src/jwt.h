#pragma once
// HS256 JSON web tokens: the access tokens of the auth service, checked on
// every REST, realtime and function request.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace hosted {

enum class TokenProblem { malformed, bad_signature, expired };

// Signs the claims with the secret.
std::string sign_token(const nlohmann::json& claims, const std::string& secret);

// The claims of a well-formed token signed with the secret whose "exp" lies
// after `now_seconds`; otherwise the problem.
std::variant<nlohmann::json, TokenProblem> verify_token(const std::string& token, const std::string& secret,
                                                        std::int64_t now_seconds);

std::string base64url_encode(const std::string& bytes);
// Empty optional-like: returns false when the text is not base64url.
bool base64url_decode(const std::string& text, std::string& out);

// Lower-case hexadecimal SHA-256 of the bytes (refresh tokens are stored so).
std::string sha256_hex(const std::string& bytes);
// `count` bytes from the system's random source, as lower-case hexadecimal.
std::string random_hex(std::size_t count);
// A random version-4 UUID text.
std::string random_uuid();

}  // namespace hosted
