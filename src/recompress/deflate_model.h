#pragma once
// PLACEHOLDER until the deflate model lands: stored blocks only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvu::recompress {
struct DeflateLimits {
  size_t max_raw_bytes = size_t{1} << 28;
  size_t max_expansion = 64;
};
struct TakenApart {
  std::vector<uint8_t> raw;
  std::vector<uint8_t> recipe;
  size_t stream_bytes = 0;
  size_t corrections = 0;
};
std::optional<TakenApart> take_apart(std::span<const uint8_t> data, const DeflateLimits& limits = {});
bool put_together(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, std::vector<uint8_t>& out,
                  size_t max_output);
}  // namespace tolvu::recompress
