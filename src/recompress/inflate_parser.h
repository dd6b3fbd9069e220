#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "recompress/deflate_stream.h"

namespace tolvu::recompress {

struct ParseLimits {
  size_t max_raw_bytes = 0;
  size_t max_expansion = 0;  // above kExpansionFloor bytes of raw data
};
inline constexpr size_t kExpansionFloor = size_t{1} << 20;

// Inflates the raw deflate stream at data[0] into its blocks, tokens and
// data. Nullopt when no valid stream starts there, when a limit is exceeded,
// or when the stream holds something a canonical writer cannot give back
// from its tokens (length 258 written with code 284).
std::optional<DeflateStream> parse_deflate(std::span<const uint8_t> data, const ParseLimits& limits);

}  // namespace tolvu::recompress
