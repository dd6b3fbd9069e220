#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "components/out_of_memory.h"

namespace tolvu {

namespace detail {
// Asks the system to back a large zero-filled block with huge pages: the
// model tables are read at random, and TLB misses would otherwise dominate.
void advise_large_block(void* block, size_t bytes);
}  // namespace detail

// Whether a large block is backed by huge pages. They save TLB misses on
// tables read at random, but each first touch zeroes 2 MB: a short input
// that touches a few hundred places would pay for the whole table.
enum class Pages { huge, small };

// Fixed-size, zero-filled array in which every table lives. With an alignment
// A > 0 the data starts at the next multiple of A strictly above the block,
// inside the A spare bytes allocated for it, so a 64-byte bucket always fills
// exactly one cache line. Never copied; owned by value.
template <typename T, int A = 0>
class AlignedArray {
  static_assert(A == 0 || A == 16 || A == 64, "alignment must be 0, 16 or 64");
  static_assert(std::is_trivially_copyable_v<T>, "elements are raw bytes");

 public:
  AlignedArray() = default;
  explicit AlignedArray(int32_t n, Pages pages = Pages::huge) { allocate(n, pages); }
  ~AlignedArray() { std::free(block_); }
  AlignedArray(const AlignedArray&) = delete;
  AlignedArray& operator=(const AlignedArray&) = delete;

  // Grows only; a smaller n keeps the block and the first n elements.
  void resize(int32_t n, Pages pages = Pages::huge) {
    if (n <= capacity_) {
      size_ = n < 0 ? 0 : n;
      return;
    }
    void* old_block = block_;
    T* old_data = data_;
    const int32_t old_size = size_;
    block_ = nullptr;
    data_ = nullptr;
    allocate(n, pages);
    if (old_data && old_size > 0) std::memcpy(data_, old_data, sizeof(T) * static_cast<size_t>(old_size));
    std::free(old_block);
  }

  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  int32_t size() const { return size_; }
  int32_t capacity() const { return capacity_; }
  const void* block() const { return block_; }

 private:
  void allocate(int32_t n, Pages pages) {
    if (n <= 0) {
      size_ = capacity_ = 0;
      return;
    }
    block_ = std::calloc(static_cast<size_t>(n) * sizeof(T) + A, 1);
    if (!block_) fail_out_of_memory();
    if (pages == Pages::huge) detail::advise_large_block(block_, static_cast<size_t>(n) * sizeof(T) + A);
    if constexpr (A == 0) {
      data_ = static_cast<T*>(block_);
    } else {
      const auto address = reinterpret_cast<uintptr_t>(block_);
      data_ = reinterpret_cast<T*>((address & ~static_cast<uintptr_t>(A - 1)) + A);
    }
    size_ = capacity_ = n;
  }

  int32_t size_ = 0;
  int32_t capacity_ = 0;
  void* block_ = nullptr;
  T* data_ = nullptr;
};

}  // namespace tolvu
