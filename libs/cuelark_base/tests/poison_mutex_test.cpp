/*
 * Tests for PoisonMutex: lock() returns a guard that tests false once the mutex is unusable, and
 * **guard reaches the held value. An exception leaving a guard's scope spoils the mutex for good.
 * An exception that is merely unwinding past a later lock does not. Four threads' increments must
 * all land.
 */
#include "cuelark/base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace cuelark::base {
namespace {

TEST(PoisonMutexTest, FailureEscapingWhileHeldMakesItUnusableForGood) {
  PoisonMutex<int> mutex(1);
  {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(mutex.is_unusable());
  try {
    auto guard = mutex.lock();
    **guard = 3;
    // The guard is still alive when this throws, so the mutex must count the failure against it.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.is_unusable());
  EXPECT_FALSE(mutex.lock().has_value());
  EXPECT_FALSE(mutex.lock().has_value());
}

TEST(PoisonMutexTest, LockTakenDuringAnotherUnwindIsNotBlamedForIt) {
  PoisonMutex<int> mutex(0);
  struct LocksInDestructor {
    PoisonMutex<int>* mutex;
    ~LocksInDestructor() {
      auto guard = mutex->lock();
      if (guard) ++**guard;
    }
  };
  try {
    // Kept for its destructor, which runs while the exception unwinds.
    LocksInDestructor locker{&mutex};  // NOLINT(clang-analyzer-deadcode.DeadStores)
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.is_unusable());
  EXPECT_EQ(**mutex.lock(), 1);
}

TEST(PoisonMutexTest, SerialisesHolders) {
  PoisonMutex<long> counter(0);
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      // 4 threads × 1000 increments: any lost update would leave the total below 4000.
      for (int i = 0; i < 1000; ++i) ++**counter.lock();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(**counter.lock(), 4000);
}

}  // namespace
}  // namespace cuelark::base
