#pragma once
// Signatures in the minisign format, checked with libsodium: Ed25519 over
// the file ("Ed") or over its BLAKE2b-512 hash ("ED"), made with the key
// whose id the signature names, and a global signature over the signature
// and its trusted comment, so that the comment cannot be swapped either.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace app_updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

// The base64 text of a public key file ("untrusted comment: ..." and the
// key line), as the build carries it.
platform::Result<PublicKey> parse_public_key(std::string_view base64_key_file);

// Checks `signature_file` (the text of a ".minisig" file) over `message`.
platform::Result<void> verify_signature(const PublicKey& key, std::string_view message, std::string_view signature_file);

}  // namespace app_updater
