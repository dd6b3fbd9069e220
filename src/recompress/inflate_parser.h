#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "recompress/deflate_stream.h"

namespace tolvu::recompress {

struct ParseLimits {
  size_t max_raw_bytes = 0;
  size_t max_expansion = 0;             // above kExpansionFloor bytes of raw data
  size_t max_token_entries = SIZE_MAX;  // TokenList entries: matches and runs of literals
};

// What a parse cost and saw, whether or not a stream came of it: the
// search for streams charges it to the file's budget, and skips the other
// candidates that would only walk the same blocks again.
struct ParseReport {
  size_t walked_bytes = 0;  // of the input, the byte being read included
  size_t raw_bytes = 0;     // inflated before it ended or was refused
  bool over_limit = false;  // refused for a limit, not for its bits
  // Told each offset, after the first block's, where a block began on a
  // byte boundary: a stream that starts there walks the same blocks.
  std::function<void(size_t)> aligned_block;
};
inline constexpr size_t kExpansionFloor = size_t{1} << 20;

// Inflates the raw deflate stream at data[0] into its blocks, tokens and
// data. Nullopt when no valid stream starts there, when a limit is exceeded,
// or when the stream holds something a canonical writer cannot give back
// from its tokens (length 258 written with code 284).
std::optional<DeflateStream> parse_deflate(std::span<const uint8_t> data, const ParseLimits& limits,
                                           ParseReport* report = nullptr);

}  // namespace tolvu::recompress
