#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recompress/deflate_match_predictor.h"
#include "recompress/deflate_stream.h"

namespace tolvu::recompress {

// The byte layout of a recipe (doc/format.md, "Deflate streams as data and recipe"): byte-aligned fields
// and LEB128 varints, which the context-mixing coder that stores the recipe
// models better than packed bits.
inline constexpr uint8_t kRecipeVersion = 1;

class RecipeWriter {
 public:
  explicit RecipeWriter(std::vector<uint8_t>& out) : out_(out) {}
  void byte(uint8_t value) { out_.push_back(value); }
  void varint(uint64_t value);
  void bytes(std::span<const uint8_t> data) { out_.insert(out_.end(), data.begin(), data.end()); }

 private:
  std::vector<uint8_t>& out_;
};

// Reads fields, never past the end: a short or malformed recipe sets
// failed() and yields zeros from then on.
class RecipeReader {
 public:
  explicit RecipeReader(std::span<const uint8_t> in) : in_(in) {}
  uint8_t byte();
  uint64_t varint();
  std::span<const uint8_t> bytes(size_t count);
  bool failed() const { return failed_; }
  bool at_end() const { return position_ == in_.size(); }
  size_t left() const { return in_.size() - position_; }

 private:
  std::span<const uint8_t> in_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Everything before the corrections.
struct RecipeHead {
  PredictorParams params;
  std::vector<Block> blocks;  // token lists excluded
  uint8_t end_padding = 0;
  uint64_t corrections = 0;
};

void write_head(RecipeWriter& out, const RecipeHead& head);
// False on a malformed head (unknown version or field values out of range).
bool read_head(RecipeReader& in, RecipeHead& head);

// One departure from the prediction: how many tokens were predicted right
// before it, and the actual token, whose distance is written as its rank
// among the candidates (DistanceRanker) when it has one.
// A match at the predicted match's distance but of another length (half of
// libdeflate's departures on book1) needs no distance at all.
enum class CorrectionKind : uint8_t { literal = 0, ranked_match = 1, explicit_match = 2, predicted_distance = 3 };
struct Correction {
  uint64_t run = 0;
  CorrectionKind kind = CorrectionKind::literal;
  uint16_t length = 0;
  uint32_t value = 0;  // rank, or distance (none for predicted_distance)
};

void write_correction(RecipeWriter& out, const Correction& correction);
bool read_correction(RecipeReader& in, Correction& correction);
uint64_t read_run(RecipeReader& in);

}  // namespace tolvu::recompress
