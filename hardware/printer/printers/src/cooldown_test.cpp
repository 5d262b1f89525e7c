/*
 * Runs the cool-down table on a fake clock that the tests move by hand, so five seconds pass at
 * once.
 */
#include "printers/cooldown.h"

#include <gtest/gtest.h>

#include "fake_print_clock.h"

namespace {

using namespace hardware::printer;
using namespace std::chrono_literals;

TEST(Cooldown, LastsFiveSecondsFromTheLatestStart) {
  FakePrintClock clock;
  CooldownTable table(clock);
  EXPECT_EQ(table.remaining("COM3@9600"), std::nullopt);
  table.start("COM3@9600");
  clock.advance(4200ms);
  EXPECT_EQ(table.remaining("COM3@9600"), 800ms);
  // 4201.5 ms after the start, 798.5 ms are left, which truncates to 798.
  clock.advance(1ms + 500us);
  EXPECT_EQ(table.remaining("COM3@9600"), 798ms);  // truncated
  table.start("COM3@9600");
  clock.advance(4999ms);
  EXPECT_EQ(table.remaining("COM3@9600"), 1ms);
  clock.advance(1ms);
  EXPECT_EQ(table.remaining("COM3@9600"), std::nullopt);  // expired at the instant
  // Back at two seconds after the start, a kept entry would show 3000 ms again.
  clock.advance(-3s);
  EXPECT_EQ(table.remaining("COM3@9600"), std::nullopt);  // and was removed
}

TEST(Cooldown, ClearsOnlyTheNamedLabel) {
  FakePrintClock clock;
  CooldownTable table(clock);
  table.start("COM3@9600");
  table.start("COM3@19200");
  table.clear("COM3@19200");
  // Clearing a label that was never started must do nothing.
  table.clear("COM9@9600");
  EXPECT_EQ(table.remaining("COM3@9600"), 5000ms);
  EXPECT_EQ(table.remaining("COM3@19200"), std::nullopt);
}

}  // namespace
