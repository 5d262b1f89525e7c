#include "channel.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace {

using gateway::LanBusChannel;
using gateway::Received;

gateway::Message text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// What the cursor holds now: message texts, then "<lagged>" if it lagged.
std::vector<std::string> drain(LanBusChannel::Cursor& cursor) {
  std::vector<std::string> seen;
  while (auto next = cursor.try_receive()) {
    if (next->status == Received::Status::lagged) {
      seen.push_back("<lagged>");
      break;
    }
    seen.push_back(*next->message);
  }
  return seen;
}

TEST(LanBusChannel, CursorSeesOnlyLaterMessagesAndNothingIsKeptWithoutCursors) {
  boost::asio::io_context io;
  LanBusChannel channel;
  channel.publish(text("nobody listens"));
  auto first = channel.subscribe(io.get_executor());
  channel.publish(text("a"));
  auto late = channel.subscribe(io.get_executor());
  channel.publish(text("b"));
  EXPECT_EQ(drain(*first), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(drain(*late), (std::vector<std::string>{"b"}));
}

TEST(LanBusChannel, KeepsExactly256MessagesForACursorThatFallsBehind) {
  boost::asio::io_context io;
  struct Case {
    int published;
    std::size_t messages_read;
    bool lagged;
  } cases[] = {{255, 255, false}, {256, 256, false}, {257, 0, true}, {1000, 0, true}};
  for (const auto& c : cases) {
    LanBusChannel channel;
    auto cursor = channel.subscribe(io.get_executor());
    for (int i = 0; i < c.published; ++i) channel.publish(text(std::to_string(i)));
    auto seen = drain(*cursor);
    const bool lagged = !seen.empty() && seen.back() == "<lagged>";
    if (lagged) seen.pop_back();
    EXPECT_EQ(seen.size(), c.messages_read) << c.published;
    EXPECT_EQ(lagged, c.lagged) << c.published;
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), "0");
    }
  }
}

TEST(LanBusChannel, AWaitingCursorResumesOnItsExecutorWithTheNextMessageOrACancel) {
  boost::asio::io_context io;
  LanBusChannel channel;
  auto cursor = channel.subscribe(io.get_executor());
  std::vector<std::string> outcomes;
  auto record = [&](Received r) {
    outcomes.push_back(r.status == Received::Status::message     ? *r.message
                       : r.status == Received::Status::cancelled ? "<cancelled>"
                                                                 : "<lagged>");
  };
  cursor->async_receive(record);
  channel.publish(text("first"));
  EXPECT_TRUE(outcomes.empty()) << "never completes inside publish";
  io.run();
  io.restart();
  cursor->async_receive(record);
  cursor->cancel();
  io.run();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"first", "<cancelled>"}));
  EXPECT_EQ(drain(*cursor), std::vector<std::string>{});
}

}  // namespace
