#pragma once
// Bytes no model predicts, the same for the same seed: a linear
// congruential generator, one byte of its state per byte.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvu::test_support {

inline std::string pseudo_random_bytes(uint32_t seed, size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 16);
  }
  return bytes;
}

}  // namespace tolvu::test_support
