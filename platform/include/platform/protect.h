#pragma once
// Data protection for the current user: bytes sealed so that only this user
// can read them back, and only for the purpose they were sealed for.
//
// On Windows this is DPAPI: CryptProtectData and CryptUnprotectData for the
// current user with the entropy text, and the blob is DPAPI's own.
//
// On Linux, sealing is XChaCha20-Poly1305 (libsodium) with a per-user 32-byte key kept
// in "data-protection/user-key-v1" under the application configuration
// folder (folder 0700, file 0600). The key is made on the first protect; an
// unprotect never makes one, so a missing key is a failure. The entropy text
// is the associated data: a blob protected with one entropy does not open
// with another. A blob is the 24-byte nonce followed by the sealed bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// Plain bytes of a secret: overwritten with zeros before their memory is
// freed. Move only, so that no copy escapes the wiping.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }
  // Keeps the first `size` bytes; the ones dropped are wiped at once.
  void shrink(std::size_t size);

 private:
  void wipe();
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t allocated_ = 0;
};

// Overwrites the text's whole buffer with zeros and leaves it empty, for a
// secret that arrived as text (an access token) and must not linger in freed
// memory.
void wipe_text(std::string& text);

// Where the current user's key lives on Linux; fails when the configuration
// folder cannot be named, and always on Windows, where DPAPI keeps the key
// with the user's profile.
Result<std::filesystem::path> data_protection_key_path();

Result<std::vector<std::uint8_t>> protect_for_current_user(std::string_view plain, std::string_view entropy);

Result<SecretBytes> unprotect_for_current_user(std::span<const std::uint8_t> blob, std::string_view entropy);

}  // namespace platform
