/*
 * Signs and checks compact HS256 tokens and supplies the hashing and random identifiers beside
 * them. sign_token joins the encoded header and claims with a dot and appends their encoded HMAC.
 * verify_token splits at the dots, decodes the parts, recomputes the HMAC over the same text and
 * only then parses the claims. The functions share no mutable state.
 */
#include "jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "client_input.h"

namespace hosted {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &length);
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string to_hex(const unsigned char* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

// Writes no padding characters: bits collect in value and leave six at a time, and a rest of two
// or four bits is filled with zeros on the right. The byte 77 (01001101) gives 19, which is T,
// then the rest 01 becomes 16, which is Q, so the text is TQ.
std::string base64url_encode(const std::string& bytes) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      out += kAlphabet[(value >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  if (bits > 0) out += kAlphabet[(value << (6 - bits)) & 63];
  return out;
}

bool base64url_decode(const std::string& text, std::string& out) {
  out.clear();
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int index;
    if (c >= 'A' && c <= 'Z')
      index = c - 'A';
    else if (c >= 'a' && c <= 'z')
      index = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      index = c - '0' + 52;
    else if (c == '-')
      index = 62;
    else if (c == '_')
      index = 63;
    else
      return false;
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      out += static_cast<char>((value >> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  // Fewer than eight leftover bits are the encoder's fill and are dropped: TQ holds 12 bits, of
  // which 8 make the byte 77.
  return true;
}

std::string sign_token(const nlohmann::json& claims, const std::string& secret) {
  const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  const std::string body = base64url_encode(claims.dump());
  const std::string signing_input = header + "." + body;
  return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

std::variant<nlohmann::json, TokenProblem> verify_token(const std::string& token, const std::string& secret,
                                                        std::int64_t now_seconds) {
  const auto first = token.find('.');
  const auto second = first == std::string::npos ? first : token.find('.', first + 1);
  // Exactly two dots must be present: in a.b.c they stand at 1 and 3, and the middle part is one
  // character from index 2.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return TokenProblem::malformed;
  std::string header_json, body_json, signature;
  if (!base64url_decode(token.substr(0, first), header_json) ||
      !base64url_decode(token.substr(first + 1, second - first - 1), body_json) ||
      !base64url_decode(token.substr(second + 1), signature))
    return TokenProblem::malformed;
  auto header = parse_client_json(header_json).value;
  if (!header.is_object() || header.value("alg", "") != "HS256") return TokenProblem::malformed;
  const std::string expected = hmac_sha256(secret, token.substr(0, second));
  // The lengths are compared first because CRYPTO_memcmp reads that many bytes from both buffers.
  // Its running time does not depend on where they differ.
  if (expected.size() != signature.size() ||
      CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) != 0)
    return TokenProblem::bad_signature;
  auto claims = parse_client_json(body_json).value;
  if (!claims.is_object()) return TokenProblem::malformed;
  auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) return TokenProblem::malformed;
  // A token ends at its exp second: with exp 1000 it holds at 999 and is expired at 1000.
  if (exp->get<double>() <= static_cast<double>(now_seconds)) return TokenProblem::expired;
  return claims;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr);
  return to_hex(out, length);
}

std::string random_hex(std::size_t count) {
  std::string bytes(count, '\0');
  // Throwing here keeps the zero-filled buffer from being passed off as random.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("the system's random source failed");
  return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), count);
}

std::string random_uuid() {
  std::string hex = random_hex(16);
  hex[12] = '4';
  // The lower two bits of the digit choose among 8, 9, a and b, the UUID variant: e is 14, 14 & 3
  // is 2, giving a.
  hex[16] = "89ab"[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

}  // namespace hosted
