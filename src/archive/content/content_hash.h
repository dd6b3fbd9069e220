#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

struct XXH3_state_s;

namespace tolvu {

// XXH3-64 (seed 0) of a byte stream fed in pieces of any size: the digest of
// the whole equals XXH3_64bits over the bytes at once. digest() may be taken
// at any point and feeding may go on after it. Single bytes gather in a small
// buffer first, so a driver that moves one byte at a time pays no library
// call per byte. A moved-from hash may only be assigned to or destroyed.
class ContentHash {
 public:
  ContentHash();  // throws std::bad_alloc when the state cannot be allocated
  ContentHash(ContentHash&&) noexcept;
  ContentHash& operator=(ContentHash&&) noexcept;
  ~ContentHash();

  void update(const void* data, size_t size);
  void update_byte(uint8_t byte) {
    if (buffered_ == sizeof buffer_) drain();
    buffer_[buffered_++] = byte;
  }
  uint64_t digest() const;
  void reset();

 private:
  struct FreeState {
    void operator()(XXH3_state_s* state) const;
  };
  void drain() const;

  std::unique_ptr<XXH3_state_s, FreeState> state_;
  // Bytes not yet given to the state; digest() drains them, which changes
  // nothing the caller can observe.
  mutable uint8_t buffer_[256];
  mutable size_t buffered_ = 0;
};

// What tells two files' bytes apart: XXH3-128, strong enough that equal
// digests are taken for equal bytes (a copy is stored once), and the
// XXH3-64 checksum the trailers keep.
struct FileDigest {
  uint64_t checksum = 0;
  uint64_t strong_low = 0;
  uint64_t strong_high = 0;
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

FileDigest digest_bytes(std::span<const uint8_t> bytes);
// Of the next size bytes of file; false when it has fewer or a read fails.
bool digest_file(std::FILE* file, int64_t size, FileDigest& digest);

// XXH3-64 of length bytes of a descriptor from offset, read by position;
// none when they cannot be read.
std::optional<uint64_t> checksum_of_range(int descriptor, uint64_t offset, uint64_t length);

}  // namespace tolvu
