#pragma once
// A process-wide mutex that remembers an internal fault: when an exception
// leaves the scope of a guard, the state it protected may be half changed, so
// the mutex is marked poisoned and refuses every later holder until the
// program restarts.

#include <exception>
#include <mutex>
#include <optional>

namespace platform {

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(other.owner_), exceptions_(other.exceptions_) { other.owner_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner) : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    int exceptions_;
  };

  // Waits for the mutex; none (with the mutex released again) when poisoned.
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace platform
