#include "platform/secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace tolvu::platform {

bool sodium_ready() { return sodium_init() >= 0; }

SecretBytes::SecretBytes(size_t size) {
  // sodium_malloc reads the page size sodium_init records.
  if (!sodium_ready()) return;
  // One byte at least, so that an empty secret is still an allocated one.
  void* memory = sodium_malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return;
  data_ = static_cast<uint8_t*>(memory);
  std::memset(data_, 0, size == 0 ? 1 : size);
  size_ = size;
}

SecretBytes::~SecretBytes() { release(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes SecretBytes::clone() const {
  SecretBytes copy(size_);
  if (copy.allocated() && size_ > 0) std::memcpy(copy.data_, data_, size_);
  return copy;
}

void SecretBytes::shrink(size_t size) {
  if (size >= size_) return;
  sodium_memzero(data_ + size, size_ - size);
  size_ = size;
}

void SecretBytes::release() {
  // sodium_free wipes the whole allocation before it unlocks and frees it.
  if (data_ != nullptr) sodium_free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tolvu::platform
