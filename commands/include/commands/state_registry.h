#pragma once
// The managed state of the application: one instance per type, placed before
// the first command call arrives and looked up by type afterwards.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace commands {

class StateRegistry {
 public:
  // Places a T built from `args`; a second T replaces nothing and is an error.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto instance = std::make_shared<T>(std::forward<Args>(args)...);
    std::unique_lock lock(mutex_);
    auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), instance);
    if (!inserted) throw std::logic_error("state managed twice");
    return *instance;
  }

  template <class T>
  T* try_get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace commands
