#include "records.h"

#include "platform/protect.h"

namespace npay {

AccessToken& AccessToken::operator=(AccessToken&& other) noexcept {
  if (this != &other) {
    platform::wipe_text(text_);
    text_ = std::move(other.text_);
  }
  return *this;
}

AccessToken::~AccessToken() { platform::wipe_text(text_); }

}  // namespace npay
