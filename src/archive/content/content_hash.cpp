/*
 * Computes XXH3 digests of bytes in memory, of a stream and of a descriptor's range. ContentHash
 * holds single bytes back in its buffer; a larger update and a digest both drain them first, so
 * the library state sees the bytes in the order they were fed. digest_file feeds the checksum and
 * the 128-bit hash from one reading, and agrees with digest_bytes over the same bytes.
 */
#include "archive/content/content_hash.h"

#include <xxhash.h>

#include <new>
#include <vector>

#include <unistd.h>

namespace tolvu {

void ContentHash::FreeState::operator()(XXH3_state_s* state) const { XXH3_freeState(state); }

ContentHash::ContentHash() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  reset();
}

// The move copies buffer_ and buffered_ along with the state pointer, so bytes not yet drained go
// with it.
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
  drain();
  XXH3_64bits_update(state_.get(), data, size);
}

uint64_t ContentHash::digest() const {
  drain();
  return XXH3_64bits_digest(state_.get());
}

void ContentHash::reset() {
  // Undrained bytes belong to the old stream; kept, they would open the next one.
  buffered_ = 0;
  XXH3_64bits_reset(state_.get());
}

FileDigest digest_bytes(std::span<const uint8_t> bytes) {
  FileDigest digest;
  digest.checksum = XXH3_64bits(bytes.data(), bytes.size());
  const XXH128_hash_t strong = XXH3_128bits(bytes.data(), bytes.size());
  digest.strong_low = strong.low64;
  digest.strong_high = strong.high64;
  return digest;
}

// Reads from the stream's current position and leaves it after the last byte read. On a short read
// digest is left as it was.
bool digest_file(std::FILE* file, int64_t size, FileDigest& digest) {
  ContentHash checksum;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> strong(XXH3_createState(), XXH3_freeState);
  if (!strong) throw std::bad_alloc();
  XXH3_128bits_reset(strong.get());
  uint8_t block[1 << 16];
  while (size > 0) {
    const size_t wanted = size < static_cast<int64_t>(sizeof block) ? static_cast<size_t>(size) : sizeof block;
    if (std::fread(block, 1, wanted, file) != wanted) return false;
    checksum.update(block, wanted);
    XXH3_128bits_update(strong.get(), block, wanted);
    size -= static_cast<int64_t>(wanted);
  }
  digest.checksum = checksum.digest();
  const XXH128_hash_t hash = XXH3_128bits_digest(strong.get());
  digest.strong_low = hash.low64;
  digest.strong_high = hash.high64;
  return true;
}

std::optional<uint64_t> checksum_of_range(int descriptor, uint64_t offset, uint64_t length) {
  ContentHash hash;
  std::vector<uint8_t> block(1 << 16);
  while (length > 0) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
    // pread may give fewer bytes than wanted, so the loop advances by got; 0 means the range runs
    // past the end of the file.
    const ssize_t got = pread(descriptor, block.data(), wanted, static_cast<off_t>(offset));
    if (got <= 0) return std::nullopt;
    hash.update(block.data(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
    length -= static_cast<uint64_t>(got);
  }
  return hash.digest();
}


}  // namespace tolvu
