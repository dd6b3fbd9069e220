/*
 * Checks the memory layout and resizing of an array that zero-fills its elements and can align
 * them inside a larger block. The layout tests compare the raw block address with the data
 * address, since the gap between them is where alignment padding goes. The resize tests then
 * follow contents, size and capacity through shrinking and growing.
 */
#include "components/aligned_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tolvu {
namespace {

struct Bucket {
  uint8_t bytes[64];
};

// A is the alignment in bytes, and 0 means none was requested, so data starts at the block itself.
// Zero-filling is checked byte by byte, which also works for element types without a comparison,
// such as Bucket.
template <typename T, int A>
void expect_layout(const AlignedArray<T, A>& a, int32_t n) {
  const auto block = reinterpret_cast<uintptr_t>(a.block());
  const auto data = reinterpret_cast<uintptr_t>(a.data());
  ASSERT_NE(a.block(), nullptr);
  EXPECT_EQ(a.size(), n);
  EXPECT_EQ(a.capacity(), n);
  if (A == 0) {
    EXPECT_EQ(data, block);
  } else {
    EXPECT_EQ(data % A, 0u);
    EXPECT_GT(data, block);  // strictly above, even for an aligned block
    // A block already on a 64-byte boundary gives data = block + 64, which uses up all the
    // padding; one 16 bytes past a boundary gives block + 48.
    EXPECT_LE(data, block + A);
  }
  // The last element ends inside the n * sizeof(T) + A bytes allocated.
  EXPECT_LE(data + static_cast<uintptr_t>(n) * sizeof(T), block + static_cast<uintptr_t>(n) * sizeof(T) + A);
  for (int32_t i = 0; i < n; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&a.data()[i]);
    for (size_t k = 0; k < sizeof(T); ++k) ASSERT_EQ(bytes[k], 0) << "element " << i;
  }
}

TEST(AlignedArray, EmptyArrayAllocatesNothing) {
  AlignedArray<uint8_t, 64> empty(0);
  EXPECT_EQ(empty.block(), nullptr);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0);
  AlignedArray<int16_t, 16> negative(-5);
  EXPECT_EQ(negative.block(), nullptr);
  EXPECT_EQ(negative.data(), nullptr);
  AlignedArray<uint32_t> defaulted;
  EXPECT_EQ(defaulted.data(), nullptr);
}

TEST(AlignedArray, ZeroFilledAndAlignedInsideItsBlock) {
  for (int32_t n : {1, 3, 64, 1000, 100000}) {
    expect_layout(AlignedArray<uint8_t, 64>(n), n);
    expect_layout(AlignedArray<int16_t, 16>(n), n);
    expect_layout(AlignedArray<uint16_t>(n), n);
    expect_layout(AlignedArray<Bucket, 64>(n), n);
  }
}

TEST(AlignedArray, ManyAllocationsAllKeepDataStrictlyAboveBlock) {
  // Whatever alignment the allocator happens to return.
  for (int32_t n = 1; n < 300; ++n) {
    AlignedArray<uint8_t, 64> a(n);
    const auto block = reinterpret_cast<uintptr_t>(a.block());
    const auto data = reinterpret_cast<uintptr_t>(a.data());
    ASSERT_TRUE(data > block && data <= block + 64 && data % 64 == 0) << n;
  }
}

TEST(AlignedArray, ResizeSmallerKeepsBlockAndContents) {
  AlignedArray<uint8_t> a(100);
  // Stores 1 to 100, so no element is zero and a cleared one would show up.
  for (int32_t i = 0; i < 100; ++i) a[i] = static_cast<uint8_t>(i + 1);
  const void* block = a.block();
  a.resize(10);
  EXPECT_EQ(a.block(), block);
  EXPECT_EQ(a.size(), 10);
  EXPECT_EQ(a.capacity(), 100);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(a[i], i + 1);
  // Growing back within the capacity keeps the block too.
  a.resize(100);
  EXPECT_EQ(a.block(), block);
  // Element 99 was outside the size while it was 10, yet keeps its value: regrowing within the
  // capacity does not zero-fill.
  EXPECT_EQ(a[99], 100);
}

TEST(AlignedArray, ResizeLargerKeepsContentsAndZeroFillsTheRest) {
  AlignedArray<uint8_t> a(16);
  for (int32_t i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(0xA0 + i);
  a.resize(8);  // only the first 8 are still in use
  // Exceeds the capacity of 16. Elements 8 to 15 held 0xA8 to 0xAF before the shrink and must now
  // read 0, so only the elements in use carry over.
  a.resize(5000);
  EXPECT_EQ(a.size(), 5000);
  EXPECT_EQ(a.capacity(), 5000);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(a[i], 0xA0 + i);
  for (int32_t i = 8; i < 5000; ++i) ASSERT_EQ(a[i], 0) << i;
}

TEST(AlignedArray, ResizeOfAnEmptyArrayAllocates) {
  AlignedArray<uint8_t> a;
  a.resize(32);
  ASSERT_NE(a.data(), nullptr);
  EXPECT_EQ(a.size(), 32);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(a[i], 0);
}

}  // namespace
}  // namespace tolvu
