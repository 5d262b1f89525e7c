#pragma once
// One journal line: a JSON object that carries the caller's payload protected
// for the current user and bound to the line's scope.
//
//   {"protectedPayload":"<hex>","protection":"windows-dpapi-scope-v2",
//    "scope":"purchase","version":1,"writtenAt":"2026-12-16T01:02:03.250+00:00"}
//
// A null payload is a tombstone: it marks the scope as empty.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/protect.h"
#include "platform/result.h"

namespace hardware::terminal_wal {

using platform::Result;

inline constexpr std::string_view kProtectionTag = "windows-dpapi-scope-v2";
// The largest plain payload, in bytes of its compact JSON text.
inline constexpr std::size_t kMaxPayloadBytes = 524288;

// The protection entropy of a scope: a fixed 35-character prefix (application,
// purpose, format version, each ending with a colon) followed by the scope.
std::string wal_payload_entropy(std::string_view scope);

// The line text without its line feed.
Result<std::string> build_wal_line(std::string_view scope, const nlohmann::json& payload,
                                   platform::Clock::time_point written_at);

// The payload of a parsed line, read under the caller's scope: none for a
// tombstone.
Result<std::optional<nlohmann::json>> decode_wal_payload(const nlohmann::json& line, std::string_view scope);

Result<std::vector<std::uint8_t>> protect_wal_payload(std::string_view plain, std::string_view scope);
Result<platform::SecretBytes> unprotect_wal_payload(std::span<const std::uint8_t> blob, std::string_view scope);

// Hexadecimal of either case to bytes.
Result<std::vector<std::uint8_t>> decode_protected_hex(std::string_view hex);

}  // namespace hardware::terminal_wal
