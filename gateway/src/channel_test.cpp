/*
 * Exercises the broadcast channel on one thread, with no sockets. Messages are published directly
 * and read back through cursors, mostly without waiting, so each test fixes how far behind a
 * cursor lies. The io_context supplies the executor; only the waiting test runs it, since
 * completions are posted there and stay queued until then. In the last test, a received message
 * kept in a variable stands for an unfinished write.
 */
#include "channel.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace {

using gateway::LanBusChannel;
using gateway::Received;

// What the cursor holds now: message texts, then "<lagged>" if it lagged.
std::vector<std::string> drain(LanBusChannel::Cursor& cursor) {
  std::vector<std::string> seen;
  while (auto next = cursor.try_receive()) {
    if (next->status == Received::Status::lagged) {
      seen.push_back("<lagged>");
      // A lag does not advance the cursor, so the next try_receive would report it again and the
      // loop would never end.
      break;
    }
    seen.push_back(*next->message);
  }
  return seen;
}

TEST(LanBusChannel, CursorSeesOnlyLaterMessagesAndNothingIsKeptWithoutCursors) {
  boost::asio::io_context io;
  LanBusChannel channel;
  channel.publish("nobody listens");
  auto first = channel.subscribe(io.get_executor());
  channel.publish("a");
  auto late = channel.subscribe(io.get_executor());
  channel.publish("b");
  EXPECT_EQ(drain(*first), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(drain(*late), (std::vector<std::string>{"b"}));
}

TEST(LanBusChannel, KeepsExactly256MessagesForACursorThatFallsBehind) {
  boost::asio::io_context io;
  // The cursor starts at 0 and reads nothing meanwhile: 256 published leaves a distance of 256,
  // still allowed, while 257 is reported as a lag before any message.
  struct Case {
    int published;
    std::size_t messages_read;
    bool lagged;
  } cases[] = {{255, 255, false}, {256, 256, false}, {257, 0, true}, {1000, 0, true}};
  for (const auto& c : cases) {
    LanBusChannel channel;
    auto cursor = channel.subscribe(io.get_executor());
    for (int i = 0; i < c.published; ++i) channel.publish(std::to_string(i));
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
  channel.publish("first");
  EXPECT_TRUE(outcomes.empty()) << "never completes inside publish";
  io.run();
  // run() leaves the context stopped once it is out of work; without restart() the second run()
  // would return at once and the cancel would go unrecorded.
  io.restart();
  cursor->async_receive(record);
  cursor->cancel();
  io.run();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"first", "<cancelled>"}));
  EXPECT_EQ(drain(*cursor), std::vector<std::string>{});
}

// A client whose write does not go out keeps its messages after the ring has
// let them go. Past the budget its cursor is told so, once; within it, and
// for a cursor whose writes go out, nothing happens.
TEST(LanBusChannel, AWriteHoldingWhatTheRingLetGoOverrunsOncePastTheBudget) {
  boost::asio::io_context io;
  const std::string message(1000, 'x');
  const std::size_t ring = LanBusChannel::kCapacity * message.size();
  // Message 0 leaves the ring at the 257th publish, when 257,000 bytes are held: past the first
  // budget of 256,000, within the second of 512,000.
  for (const std::size_t budget : {ring, 2 * ring}) {
    LanBusChannel channel(budget);
    int stalled_overruns = 0, reader_overruns = 0;
    auto stalled = channel.subscribe(io.get_executor(), [&] { ++stalled_overruns; });
    auto reader = channel.subscribe(io.get_executor(), [&] { ++reader_overruns; });
    channel.publish(message);
    auto held = stalled->try_receive();  // in a write that never ends
    for (int i = 0; i < 300; ++i) {
      channel.publish(message);
      while (reader->try_receive()) {
      }
      // Without this the reader would still count as holding message 0 and would overrun too,
      // though it has dropped its copies.
      reader->written();
    }
    EXPECT_EQ(stalled_overruns, budget == ring ? 1 : 0) << budget;
    EXPECT_EQ(reader_overruns, 0) << budget;
    EXPECT_EQ(channel.held_bytes(), ring + message.size()) << budget;
    held.reset();
    EXPECT_EQ(channel.held_bytes(), ring) << budget;
  }
}

}  // namespace
