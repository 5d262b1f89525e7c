/*
 * Pins the realtime wire format with plain strings in and out, no socket involved. A text frame is
 * an array in v2 and an object in v1, and each version refuses the other's shape. Binary pushes
 * are put together by binary_push and must decode to a broadcast message with a JSON payload.
 * Encoding is checked by writing one message in both versions.
 */
#include "realtime_protocol.h"

#include <gtest/gtest.h>

namespace hosted {
namespace {

TEST(RealtimeProtocol, ReadsBothVersionsOfAJoin) {
  auto v2 = decode_text_frame(ProtocolVersion::v2, R"(["1","2","realtime:room","phx_join",{"config":{}}])");
  auto v1 = decode_text_frame(ProtocolVersion::v1,
                              R"({"join_ref":"1","ref":"2","topic":"realtime:room","event":"phx_join","payload":{"config":{}}})");
  for (const auto& m : {v2, v1}) {
    ASSERT_TRUE(m);
    EXPECT_EQ(m->join_ref, "1");
    EXPECT_EQ(m->ref, "2");
    EXPECT_EQ(m->topic, "realtime:room");
    EXPECT_EQ(m->event, "phx_join");
  }
  EXPECT_FALSE(decode_text_frame(ProtocolVersion::v2, R"({"topic":"t","event":"e"})"));
  EXPECT_FALSE(decode_text_frame(ProtocolVersion::v1, R"(["1","2","t","e",{}])"));
  EXPECT_FALSE(decode_text_frame(ProtocolVersion::v2, "not json"));
}

// Kind 3, then the lengths of join_ref, ref, topic, event and metadata, then
// the payload encoding, then the parts.
std::string binary_push(const std::string& join_ref, const std::string& ref, const std::string& topic,
                        const std::string& event, const std::string& payload, char encoding = 1) {
  // Each length takes a single byte, so the parts passed in must stay short. The 0 is the metadata
  // length: none is appended below.
  std::string frame{3, static_cast<char>(join_ref.size()), static_cast<char>(ref.size()),
                    static_cast<char>(topic.size()), static_cast<char>(event.size()), 0, encoding};
  return frame + join_ref + ref + topic + event + payload;
}

TEST(RealtimeProtocol, ReadsABinaryBroadcastPushAsABroadcast) {
  auto m = decode_binary_frame(binary_push("4", "5", "realtime:store:1:bus", "order-recall", R"({"orderNumber":"A-7"})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->event, "broadcast");
  EXPECT_EQ(m->topic, "realtime:store:1:bus");
  EXPECT_EQ(m->ref, "5");
  // The pushed event name moves into the payload, next to the parsed body, and the message's own
  // event becomes "broadcast".
  EXPECT_EQ(m->payload, (nlohmann::json{{"type", "broadcast"}, {"event", "order-recall"},
                                        {"payload", {{"orderNumber", "A-7"}}}}));
  // The header's 7 bytes plus "t" and "e" make 9, so the cut drops exactly the payload "{}" and
  // leaves nothing to parse.
  EXPECT_FALSE(decode_binary_frame(binary_push("", "", "t", "e", "{}").substr(0, 9)));
  EXPECT_FALSE(decode_binary_frame(binary_push("", "", "t", "e", "raw", 0)));
  EXPECT_FALSE(decode_binary_frame(binary_push("", "", "t", "e", "{not json")));
}

TEST(RealtimeProtocol, WritesTheShapeOfEachVersion) {
  PhoenixMessage m{std::nullopt, "7", "phoenix", "phx_reply", {{"status", "ok"}}};
  EXPECT_EQ(encode_frame(ProtocolVersion::v2, m), R"([null,"7","phoenix","phx_reply",{"status":"ok"}])");
  // Compared as parsed JSON, so the order in which v1 writes its members does not matter.
  EXPECT_EQ(nlohmann::json::parse(encode_frame(ProtocolVersion::v1, m)),
            (nlohmann::json{{"join_ref", nullptr}, {"ref", "7"}, {"topic", "phoenix"}, {"event", "phx_reply"},
                            {"payload", {{"status", "ok"}}}}));
}

}  // namespace
}  // namespace hosted
