// The Linux serial port's hold on the terminal, seen by a second opener of
// the terminal device itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/serial.h"
#include "testkit/serial.h"

namespace {

TEST(SerialPort, HoldsTheTerminalsExclusiveFlagWhileOpenAndGivesItBack) {
  testkit::SerialFolder folder;
  testkit::PtyPair pty;
  folder.link("COM3", pty);
  const int observer = ::open(pty.device().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(observer, 0);
  const auto exclusive = [observer] {
    int flag = -1;
    EXPECT_EQ(::ioctl(observer, TIOCGEXCL, &flag), 0);
    return flag != 0;
  };
  {
    auto first = platform::SerialPort::open(folder.path(), "COM3", {});
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(exclusive());
    EXPECT_FALSE(platform::SerialPort::open(folder.path(), "COM3", {}));
    // The opener that lost leaves the holder's flag on the terminal alone.
    EXPECT_TRUE(exclusive());
  }
  EXPECT_FALSE(exclusive());
  ::close(observer);
}

}  // namespace
