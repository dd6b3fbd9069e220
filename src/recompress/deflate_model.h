#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "recompress/inflate_parser.h"

namespace tolvu::recompress {

struct DeflateLimits {
  size_t max_raw_bytes = size_t{1} << 28;  // inflated bytes of one stream
  size_t max_expansion = 64;               // raw bytes per stream byte, above 1 MB of raw
  size_t max_input_bytes = SIZE_MAX;       // of data read: a stream that does not end within them is refused
};

struct TakenApart {
  std::vector<uint8_t> raw;     // the inflated data
  std::vector<uint8_t> recipe;  // what put_together needs besides raw
  size_t stream_bytes = 0;      // bytes of the deflate stream consumed, the last partial byte included
  size_t corrections = 0;       // departures from the prediction
};

// A raw deflate stream (RFC 1951, no zlib or gzip wrapper) beginning at
// data[0]; the stream may end before data does. Nullopt when no valid stream
// starts there, a limit is exceeded, or the stream cannot be rebuilt
// exactly. On success put_together(raw, recipe) has been run here and gave
// data[0, stream_bytes) byte for byte.
// The report, when given, says what the attempt cost, also when it failed.
std::optional<TakenApart> take_apart(std::span<const uint8_t> data, const DeflateLimits& limits = {},
                                     ParseReport* report = nullptr);

// Rebuilds the stream, appending it to out. False when the recipe is
// damaged or does not fit raw; never adds more than max_output bytes to out,
// and takes bounded time on any input.
bool put_together(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, std::vector<uint8_t>& out,
                  size_t max_output);

}  // namespace tolvu::recompress
