// Data protection on Windows: DPAPI for the current user, the entropy text
// binding a blob to its purpose.

#include "platform/protect.h"

#include <windows.h>
#include <dpapi.h>

#include "../native.h"
#include "platform/process.h"

namespace platform {
namespace {

// Encrypts bytes with DPAPI for the current Windows user and opens them again. The entropy given
// to unprotect_for_current_user() must equal the one used to protect, or the blob does not open.
// Both functions copy DPAPI's output into a container of their own and free the original.
const char* const kInvalidBlob = "the protected data does not open with this user's key for this purpose";

// Points at the caller's bytes without copying, so they must outlive the blob.
DATA_BLOB blob_of(const void* bytes, std::size_t size) {
  return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(bytes))};
}

}  // namespace

namespace native {

void secure_zero(void* bytes, std::size_t size) { SecureZeroMemory(bytes, size); }

}  // namespace native

Result<std::filesystem::path> data_protection_key_path() {
  return error("DPAPI keeps the data protection key with the user's profile");
}

Result<std::vector<std::uint8_t>> protect_for_current_user(std::string_view plain, std::string_view entropy) {
  DATA_BLOB in = blob_of(plain.data(), plain.size());
  DATA_BLOB purpose = blob_of(entropy.data(), entropy.size());
  DATA_BLOB out{};
  // With UI forbidden, the call fails instead of showing a prompt.
  if (!CryptProtectData(&in, nullptr, &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return error("the data cannot be protected for this user: " + os_error_text(static_cast<int>(GetLastError())));
  }
  std::vector<std::uint8_t> blob(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return blob;
}

Result<SecretBytes> unprotect_for_current_user(std::span<const std::uint8_t> blob, std::string_view entropy) {
  DATA_BLOB in = blob_of(blob.data(), blob.size());
  DATA_BLOB purpose = blob_of(entropy.data(), entropy.size());
  DATA_BLOB out{};
  // An empty blob is refused before DPAPI is called, and every failure gives the same message.
  if (blob.empty() || !CryptUnprotectData(&in, nullptr, &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return error(kInvalidBlob);
  }
  SecretBytes plain(out.cbData);
  std::copy(out.pbData, out.pbData + out.cbData, plain.data());
  // Wipes DPAPI's copy of the plain text before its memory goes back to the heap.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return plain;
}

}  // namespace platform
