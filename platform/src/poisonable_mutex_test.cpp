/*
 * Checks that only an exception that leaves the scope of a held lock makes the mutex unusable
 * afterwards.
 */
#include "platform/poisonable_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PoisonableMutex, AnExceptionWhileHeldPoisonsItForGood) {
  platform::PoisonableMutex mutex;
  { auto held = mutex.lock(); ASSERT_TRUE(held); }
  ASSERT_TRUE(mutex.lock()) << "an ordinary release leaves it usable";
  try {
    auto held = mutex.lock();
    // The throw destroys the held lock during unwinding, unlike the ordinary release above.
    throw std::runtime_error("fault while held");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.lock());
  EXPECT_FALSE(mutex.lock()) << "and it stays poisoned";
}

TEST(PoisonableMutex, AnExceptionThatIsCaughtInsideDoesNotPoison) {
  platform::PoisonableMutex mutex;
  {
    auto held = mutex.lock();
    try {
      // The exception is over before the lock is released.
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_TRUE(mutex.lock());
}

}  // namespace
