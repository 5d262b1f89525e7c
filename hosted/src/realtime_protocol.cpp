/*
 * Turns socket frames into PhoenixMessage values and back, so that code handling messages need not
 * know which protocol version a client speaks. Both decoders check the shape of a frame before
 * filling the message and give nullopt when it does not fit. A binary push comes out in the same
 * form as a text broadcast.
 */
#include "realtime_protocol.h"

#include "client_input.h"

namespace hosted {

namespace {

// Integer refs are accepted and become text, so 7 is answered as "7". Null and other types count
// as absent.
std::optional<std::string> optional_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return std::nullopt;
}

// A missing ref is written as null, which keeps the five positions of a version 2 array in place.
nlohmann::json text_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::optional<PhoenixMessage> decode_text_frame(ProtocolVersion version, const std::string& text) {
  auto json = parse_client_json(text).value;
  PhoenixMessage m;
  if (version == ProtocolVersion::v2) {
    // Only the count and the two strings are required; the payload may be any JSON, so handlers
    // must test its type.
    if (!json.is_array() || json.size() != 5 || !json[2].is_string() || !json[3].is_string()) return std::nullopt;
    m.join_ref = optional_text(json[0]);
    m.ref = optional_text(json[1]);
    m.topic = json[2];
    m.event = json[3];
    m.payload = json[4];
    return m;
  }
  if (!json.is_object() || !json.contains("topic") || !json["topic"].is_string() || !json.contains("event") ||
      !json["event"].is_string())
    return std::nullopt;
  m.join_ref = optional_text(json.value("join_ref", nlohmann::json()));
  m.ref = optional_text(json.value("ref", nlohmann::json()));
  m.topic = json["topic"];
  m.event = json["event"];
  m.payload = json.value("payload", nlohmann::json::object());
  return m;
}

std::optional<PhoenixMessage> decode_binary_frame(const std::string& bytes) {
  constexpr std::size_t kHeader = 7;  // kind + five lengths + encoding
  constexpr unsigned char kUserBroadcastPush = 3;
  // The size is tested first, since the header bytes are read by index from here on.
  if (bytes.size() < kHeader || static_cast<unsigned char>(bytes[0]) != kUserBroadcastPush) return std::nullopt;
  // Goes through unsigned char because char may be signed: a length of 200 would otherwise turn
  // negative and then into a huge size.
  auto length = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
  const std::size_t join_ref_len = length(1), ref_len = length(2), topic_len = length(3), event_len = length(4),
                    meta_len = length(5);
  const bool json_payload = bytes[6] == 1;
  std::size_t offset = kHeader;
  // Lengths 1, 1, 5, 4 and 0 need 7 + 11 = 18 bytes; whatever follows is the payload, which has no
  // length of its own.
  if (bytes.size() < offset + join_ref_len + ref_len + topic_len + event_len + meta_len) return std::nullopt;
  // Each call moves the offset on, so the parts must be taken in frame order.
  auto take = [&](std::size_t n) {
    std::string part = bytes.substr(offset, n);
    offset += n;
    return part;
  };
  PhoenixMessage m;
  std::string join_ref = take(join_ref_len);
  std::string ref = take(ref_len);
  if (!join_ref.empty()) m.join_ref = join_ref;
  if (!ref.empty()) m.ref = ref;
  m.topic = take(topic_len);
  std::string user_event = take(event_len);
  std::string meta = take(meta_len);
  std::string payload = bytes.substr(offset);
  // Every text of a message travels on as JSON, which must be UTF-8.
  for (const auto* text : {&join_ref, &ref, &m.topic, &user_event})
    if (!valid_utf8(*text)) return std::nullopt;
  // The client's event name goes inside the payload, where the hub's broadcast looks for it.
  m.event = "broadcast";
  m.payload = {{"type", "broadcast"}, {"event", user_event}};
  if (json_payload) {
    auto parsed = parse_client_json(payload);
    if (parsed.problem != JsonProblem::none) return std::nullopt;
    m.payload["payload"] = std::move(parsed.value);
  } else {
    return std::nullopt;  // binary payloads are not relayed by this service
  }
  // Metadata is optional: if it does not parse it is left out, and the message still goes through.
  if (!meta.empty()) {
    auto parsed = parse_client_json(meta);
    if (parsed.problem == JsonProblem::none) m.payload["meta"] = std::move(parsed.value);
  }
  return m;
}

// dump throws on text that is not UTF-8, which is why the binary decoder checks its strings
// beforehand.
std::string encode_frame(ProtocolVersion version, const PhoenixMessage& message) {
  if (version == ProtocolVersion::v2)
    return nlohmann::json::array({text_or_null(message.join_ref), text_or_null(message.ref), message.topic,
                                  message.event, message.payload})
        .dump();
  return nlohmann::json{{"join_ref", text_or_null(message.join_ref)},
                        {"ref", text_or_null(message.ref)},
                        {"topic", message.topic},
                        {"event", message.event},
                        {"payload", message.payload}}
      .dump();
}

}  // namespace hosted
