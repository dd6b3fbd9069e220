/*
 * Feeds a streaming 64-bit XXH3 state from a small buffer and from bulk updates; both reach the
 * state in the order the bytes came, which the hash depends on.
 */
#include "archive/content_hash.h"

#include <xxhash.h>

#include <new>

namespace tolvu {

void ContentHash::FreeState::operator()(XXH3_state_s* state) const { XXH3_freeState(state); }

ContentHash::ContentHash() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  reset();
}

ContentHash::ContentHash(ContentHash&&) noexcept = default;
ContentHash& ContentHash::operator=(ContentHash&&) noexcept = default;
ContentHash::~ContentHash() = default;

// XXH3 reports errors only for a null state or null data, both ruled out here.
void ContentHash::drain() const {
  if (buffered_ > 0) XXH3_64bits_update(state_.get(), buffer_, buffered_);
  buffered_ = 0;
}

void ContentHash::update(const void* data, size_t size) {
  if (size == 0) return;
  // Buffered bytes came before data, so they go in first.
  drain();
  XXH3_64bits_update(state_.get(), data, size);
}

uint64_t ContentHash::digest() const {
  drain();
  return XXH3_64bits_digest(state_.get());
}

void ContentHash::reset() {
  // Bytes still in the buffer are dropped unhashed.
  buffered_ = 0;
  XXH3_64bits_reset(state_.get());
}

}  // namespace tolvu
