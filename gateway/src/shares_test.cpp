#include "shares.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using gateway::ConnectionShares;
using Clock = ConnectionShares::Clock;

boost::asio::ip::address at(const char* address) { return boost::asio::ip::make_address(address); }

// Who gives way, as the connection that did (0 for none), or "refused".
std::string outcome(const ConnectionShares::Admission& admission) {
  if (admission.refused) return "refused";
  return std::to_string(admission.dropped ? admission.dropped->connection : 0);
}

// The POS's own address ranks first, then the devices the shop knows in the
// order it came to know them, then everyone else; a newcomer takes the place
// of a lower ranked connection, else of its own address's, and an unknown
// one another unknown's.
TEST(ConnectionShares, ANewcomerTakesOnlyThePlaceOfAConnectionRankedBelowIt) {
  ConnectionShares shares({.max_connections = 3, .connections_per_address = 4});
  const auto t = Clock::time_point{} + 1h;
  const auto display = at("192.168.7.7"), kiosk = at("192.168.7.8");
  shares.admit(1, display, t);
  shares.establish(1);
  shares.admit(2, kiosk, t);
  shares.establish(2);
  shares.admit(3, at("192.168.7.50"), t);
  struct Step {
    std::uint64_t connection;
    const char* from;
    const char* gives_way;
  } steps[] = {
      {4, "192.168.7.51", "3"},  // an unknown address's place, though its own is newer
      {5, "192.168.7.8", "4"},   // the kiosk's second takes the last unknown's place
      {6, "192.168.7.52", "refused"},  // nothing ranks below an unknown address
      {7, "192.168.7.7", "2"},   // the display, known first: the kiosk's idlest
      {8, "192.168.7.8", "5"},   // the kiosk ranks below the display: its own
      {9, "127.0.0.1", "8"},     // the POS: the lowest ranked, the kiosk
      {10, "192.168.7.53", "refused"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(outcome(shares.admit(step.connection, at(step.from), t + 1s)), step.gives_way) << step.connection;
  }
  EXPECT_EQ(shares.size(), 3u);
}

TEST(ConnectionShares, PlacesTakenAreLimitedPerAddressAndForUnknownAddressesTogether) {
  ConnectionShares shares({.max_connections = 7,
                           .connections_per_address = 16,
                           .places_taken_per_address_per_second = 2,
                           .places_taken_per_second = 3});
  const auto t = Clock::time_point{} + 1h;
  shares.admit(1, at("10.0.0.1"), t);
  shares.establish(1);
  const char* holders[] = {"10.0.0.2", "10.0.0.2", "10.0.0.3", "10.0.0.3", "10.0.0.4", "10.0.0.4"};
  for (std::uint64_t i = 0; i < 6; ++i) shares.admit(2 + i, at(holders[i]), t);
  struct Step {
    std::uint64_t connection;
    const char* from;
    Clock::duration after;
    const char* gives_way;
  } steps[] = {
      {8, "10.0.0.5", 1s, "2"},
      {9, "10.0.0.5", 1s, "4"},
      {10, "10.0.0.5", 1s, "refused"},  // its two a second
      {11, "10.0.0.6", 1s, "6"},        // the third of unknown addresses this second
      {12, "10.0.0.7", 1s, "refused"},  // the fourth
      {13, "10.0.0.1", 1s, "8"},        // a known address is not held back by them
      {14, "10.0.0.7", 2s, "3"},        // a new second
      {15, "10.0.0.5", 2s, "5"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(outcome(shares.admit(step.connection, at(step.from), t + step.after)), step.gives_way) << step.connection;
  }
}

// At its share an address gives up its own idlest: that costs no other
// address a place, so neither rank nor the limits stand in the way.
TEST(ConnectionShares, AnAddressAtItsShareGivesUpItsOwnIdlest) {
  ConnectionShares shares(
      {.max_connections = 2, .connections_per_address = 1, .places_taken_per_address_per_second = 1});
  const auto t = Clock::time_point{} + 1h;
  shares.admit(1, at("10.0.0.1"), t);
  shares.establish(1);
  shares.admit(2, at("10.0.0.2"), t);
  for (std::uint64_t connection = 3; connection < 6; ++connection) {
    EXPECT_EQ(outcome(shares.admit(connection, at("10.0.0.2"), t)), std::to_string(connection - 1));
  }
}

}  // namespace
