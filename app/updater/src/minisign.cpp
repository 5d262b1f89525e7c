#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace app_updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::string> base64_decode(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ed25519_holds(const std::string& signature, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.key.data()) == 0;
}

}  // namespace

platform::Result<PublicKey> parse_public_key(std::string_view base64_key_file) {
  if (sodium_init() < 0) return platform::error("libsodium cannot start");
  const auto file = base64_decode(base64_key_file);
  if (!file) return platform::error("the update key is not base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !starts_with(lines[0], kUntrustedPrefix)) {
    return platform::error("the update key is not a minisign public key file");
  }
  const auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return platform::error("the update key is not an Ed25519 minisign key");
  }
  PublicKey key{};
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

platform::Result<void> verify_signature(const PublicKey& key, std::string_view message, std::string_view signature_file) {
  if (sodium_init() < 0) return platform::error("libsodium cannot start");
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix)) {
    return platform::error("not a minisign signature");
  }
  const auto signature = base64_decode(lines[1]);
  if (!signature || signature->size() != 74) return platform::error("not a minisign signature");
  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return platform::error("unknown signature algorithm");
  if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0) {
    return platform::error("signed with another key");
  }
  const std::string ed25519 = signature->substr(10);

  bool holds = false;
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    holds = ed25519_holds(ed25519, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()), key);
  } else {
    holds = ed25519_holds(ed25519, message, key);
  }
  if (!holds) return platform::error("the signature does not match the file");

  const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES ||
      !ed25519_holds(*global, ed25519 + std::string(trusted_comment), key)) {
    return platform::error("the trusted comment's signature does not hold");
  }
  return {};
}

}  // namespace app_updater
