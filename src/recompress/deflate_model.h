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
  // Matches and runs of literals of one block, the most held while the
  // stream is taken apart (4 bytes each): at most kMaxBlockEntries, which
  // put_together holds too.
  size_t max_token_entries = kMaxBlockEntries;
  size_t max_input_bytes = SIZE_MAX;  // of data read: a stream that does not end within them is refused
  // When not 0: a stream whose corrections alone take more than its bytes
  // over this is refused as soon as they do (each takes two bytes or more).
  size_t recipe_share = 0;
};

struct TakenApart {
  std::vector<uint8_t> raw;     // the inflated data
  std::vector<uint8_t> recipe;  // what put_together needs besides raw
  size_t stream_bytes = 0;      // bytes of the deflate stream consumed, the last partial byte included
  size_t corrections = 0;       // departures from the prediction
};

// What rebuilding a stream may cost, in DeflateMatchPredictor::steps(), per byte
// of the stream and at least: take_apart refuses a stream that needs more,
// and put_together a recipe that does. On the Calgary and Canterbury files
// at gzip -9 the most was 923 (kennedy.xls, whose inflated data the models
// code to a fraction of the stream), text 20 to 60; random data of a
// two-letter alphabet needs 3,600 a byte for 16 % less space, which is
// what this keeps as it is.
inline constexpr uint64_t kStepsPerStreamByte = 2048;
inline constexpr uint64_t kStepsAtLeast = uint64_t{1} << 16;
inline uint64_t step_limit(size_t stream_bytes) { return kStepsPerStreamByte * stream_bytes + kStepsAtLeast; }

// A raw deflate stream (RFC 1951, no zlib or gzip wrapper) beginning at
// data[0]; the stream may end before data does. Nullopt when no valid stream
// starts there, a limit is exceeded, or the stream cannot be rebuilt
// exactly. On success put_together(raw, recipe) has been run here and gave
// data[0, stream_bytes) byte for byte.
// The report, when given, says what the attempt cost, also when it failed.
std::optional<TakenApart> take_apart(std::span<const uint8_t> data, const DeflateLimits& limits = {},
                                     ParseReport* report = nullptr);

// Rebuilds the stream, appending it to out. False when the recipe is
// damaged or does not fit raw, or when a block holds more than
// kMaxBlockEntries matches and runs of literals (take_apart never writes
// one); never adds more than max_output bytes to out, and takes at most
// step_limit(max_output) steps (said in steps when given).
bool put_together(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, std::vector<uint8_t>& out,
                  size_t max_output, uint64_t* steps = nullptr);

}  // namespace tolvu::recompress
