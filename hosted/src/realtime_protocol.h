#pragma once
// Frames of the realtime socket (the Phoenix channels protocol): version
// "1.0.0" sends JSON objects, version "2.0.0" JSON arrays
// [join_ref, ref, topic, event, payload] plus binary frames for broadcasts a
// client sends. The service always answers in text frames.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hosted {

struct PhoenixMessage {
  std::optional<std::string> join_ref;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  nlohmann::json payload;
};

enum class ProtocolVersion { v1, v2 };

// nullopt for a frame that is not a message of the version.
std::optional<PhoenixMessage> decode_text_frame(ProtocolVersion version, const std::string& text);
// Version 2's binary broadcast push: kind 3, lengths, then join_ref, ref,
// topic, event, metadata and the payload (JSON when its encoding byte is 1).
std::optional<PhoenixMessage> decode_binary_frame(const std::string& bytes);

std::string encode_frame(ProtocolVersion version, const PhoenixMessage& message);

}  // namespace hosted
