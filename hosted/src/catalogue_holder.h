#pragma once
// The current catalogue, replaced as a whole when the schema is reloaded.

#include <memory>
#include <mutex>

#include "catalogue.h"

namespace hosted {

class CatalogueHolder {
 public:
  std::shared_ptr<const Catalogue> get() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void set(Catalogue catalogue) {
    auto next = std::make_shared<const Catalogue>(std::move(catalogue));
    std::lock_guard lock(mutex_);
    current_ = std::move(next);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Catalogue> current_ = std::make_shared<const Catalogue>();
};

}  // namespace hosted
