/*
 * Turns a JSON payload into one journal line and gets it back. Building serializes the payload,
 * checks its size, protects it for the current Windows user and stores it as hex in a JSON object;
 * decoding checks the markers and runs the steps backwards. The scope goes into the protection as
 * entropy, so a payload must be read under the scope it was written for.
 */
#include "wal_line.h"

#include "platform/paths.h"

namespace hardware::terminal_wal {
namespace {

using nlohmann::json;
using platform::error;

// Application identifier, purpose and format version. Every reader and
// writer of the journals must use exactly this text.
constexpr std::string_view kEntropyPrefix = "local.mirelund.posapp:wal:scope-v2:";
// Stops the build when the prefix or the application identifier is changed by accident, since
// payloads already written could then no longer be unprotected.
static_assert(kEntropyPrefix.size() == 35);
static_assert(kEntropyPrefix.starts_with(platform::kAppIdentifier));

// Writes two digits a byte, high half first: 63 becomes "3f".
std::string to_lower_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

// Accepts upper case too, although to_lower_hex writes lower case. -1 marks a character that is no
// hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string wal_payload_entropy(std::string_view scope) {
  std::string entropy(kEntropyPrefix);
  entropy += scope;
  return entropy;
}

Result<std::vector<std::uint8_t>> protect_wal_payload(std::string_view plain, std::string_view scope) {
  auto blob = platform::protect_for_current_user(plain, wal_payload_entropy(scope));
  if (!blob) return error("terminal WAL DPAPI protect failed: " + blob.error());
  return blob;
}

Result<platform::SecretBytes> unprotect_wal_payload(std::span<const std::uint8_t> blob, std::string_view scope) {
  auto plain = platform::unprotect_for_current_user(blob, wal_payload_entropy(scope));
  if (!plain) return error("terminal WAL DPAPI unprotect failed: " + plain.error());
  return plain;
}

// Empty text gives an empty blob and no error. For "3f" the halves are 3 and 15, which makes 3 *
// 16 + 15 = 63.
Result<std::vector<std::uint8_t>> decode_protected_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return error("terminal WAL protected payload has invalid hex length");
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return error("terminal WAL protected payload contains invalid hex");
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

Result<std::string> build_wal_line(std::string_view scope, const json& payload,
                                   platform::Clock::time_point written_at) {
  std::string plain;
  try {
    // dump throws when a string is not valid UTF-8; the exception is turned into an error result
    // here.
    plain = payload.dump();
  } catch (const json::exception& e) {
    return error(std::string("terminal WAL payload serialization failed: ") + e.what());
  }
  // The limit applies to the plain text, and a payload of exactly that size passes. The hex text
  // takes two characters for each protected byte, so the line is longer.
  if (plain.size() > kMaxPayloadBytes) return error("terminal WAL payload exceeds 512 KiB");
  auto blob = protect_wal_payload(plain, scope);
  if (!blob) return platform::Error{blob.error()};
  const json line = {{"protectedPayload", to_lower_hex(*blob)},
                     {"protection", kProtectionTag},
                     {"scope", scope},
                     {"version", 1},
                     {"writtenAt", platform::format_rfc3339_utc(written_at)}};
  try {
    // Without an indent, dump writes no line breaks and escapes those inside strings, so the
    // record stays on one line.
    return line.dump();
  } catch (const json::exception& e) {
    return error(std::string("terminal WAL serialization failed: ") + e.what());
  }
}

Result<std::optional<json>> decode_wal_payload(const json& line, std::string_view scope) {
  // Refused even when a protected payload stands beside it.
  if (line.contains("payload")) return error("terminal WAL plaintext payload is forbidden on this platform");
  const auto payload = line.find("protectedPayload");
  if (payload == line.end() || !payload->is_string()) return error("terminal WAL record has no readable payload");
  const auto protection = line.find("protection");
  if (protection == line.end() || !protection->is_string() || *protection != kProtectionTag) {
    return error("terminal WAL protection type does not match Windows DPAPI");
  }
  auto blob = decode_protected_hex(payload->get_ref<const std::string&>());
  if (!blob) return platform::Error{blob.error()};
  // Uses the caller's scope and not the line's own "scope" member, so a line relabelled to another
  // scope fails here.
  auto plain = unprotect_wal_payload(*blob, scope);
  if (!plain) return platform::Error{plain.error()};
  try {
    json value = json::parse(plain->text());
    // A stored null means that the scope is empty, which is a valid answer and differs from an
    // error.
    if (value.is_null()) return std::optional<json>();
    return std::optional<json>(std::move(value));
  } catch (const json::exception& e) {
    return error(std::string("terminal WAL protected payload decode failed: ") + e.what());
  }
}

}  // namespace hardware::terminal_wal
