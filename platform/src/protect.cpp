// The wiped secret buffers, the same on every system; the sealing itself is
// the system's (posix/protect.cpp, windows/protect.cpp).

#include "platform/protect.h"

#include "native.h"

namespace platform {

SecretBytes::SecretBytes(std::size_t size)
    : bytes_(std::make_unique<unsigned char[]>(size == 0 ? 1 : size)), size_(size), allocated_(size == 0 ? 1 : size) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_), allocated_(other.allocated_) {
  other.size_ = 0;
  other.allocated_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    allocated_ = other.allocated_;
    other.size_ = 0;
    other.allocated_ = 0;
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() {
  if (bytes_) native::secure_zero(bytes_.get(), allocated_);
}

void SecretBytes::shrink(std::size_t size) {
  if (size >= size_) return;
  native::secure_zero(bytes_.get() + size, size_ - size);
  size_ = size;
}

void wipe_text(std::string& text) {
  // The whole buffer, not only the current length: a text that was moved
  // from or shortened keeps its earlier bytes beyond its end. Growing to the
  // capacity never reallocates.
  text.resize(text.capacity());
  native::secure_zero(text.data(), text.size());
  text.clear();
}

}  // namespace platform
