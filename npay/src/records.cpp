#include "records.h"

#include "platform/protect.h"

namespace npay {

// A short text lives inside the string object itself, and moving it copies
// the bytes: the object moved from is wiped too.
AccessToken::AccessToken(AccessToken&& other) noexcept : text_(std::move(other.text_)) {
  platform::wipe_text(other.text_);
}

AccessToken& AccessToken::operator=(AccessToken&& other) noexcept {
  if (this != &other) {
    platform::wipe_text(text_);
    text_ = std::move(other.text_);
    platform::wipe_text(other.text_);
  }
  return *this;
}

AccessToken::~AccessToken() { platform::wipe_text(text_); }

}  // namespace npay
