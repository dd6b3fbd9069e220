#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recompress/deflate_stream.h"

namespace tolvu::recompress {

// How the imitated encoder chooses its tokens.
enum class ParseMode : uint8_t {
  literals = 0,  // every token a literal (zlib's Z_HUFFMAN_ONLY; also stored-only streams)
  fast = 1,      // greedy, with positions inside long matches left out of the hash (zlib levels 1-3)
  lazy = 2,      // a match is taken only when the next position holds no longer one (levels 4-9)
  rle = 3,       // runs of the previous byte only (Z_RLE)
};

struct PredictorParams {
  ParseMode mode = ParseMode::lazy;
  uint16_t good = 8;     // a match this long quarters the chain of the next search
  uint16_t lazy = 16;    // lazy: no look ahead after a match this long; fast: longest match whose positions are hashed
  uint16_t nice = 128;   // a search stops at a match this long
  uint16_t chain = 128;  // candidates one search looks at
  uint8_t hash_bits = 15;
  uint8_t window_bits = 15;
  bool filtered = false;  // lazy: matches of 5 or less dropped (Z_FILTERED)
  bool operator==(const PredictorParams&) const = default;
};

// The table of zlib's levels 1-9 (also GNU gzip's): {good, lazy, nice, chain}.
PredictorParams level_params(int level);
// Whether the parameters keep a search bounded and mean something.
bool valid_params(const PredictorParams& params);
// Whether take_apart's trial could have chosen them: a level's row of the
// table (lazy ones filtered or not) at any hash and window size, or
// literals or rle with the other fields at their defaults. A recipe with
// others was made to cost time at extraction, and is refused.
bool trial_params(const PredictorParams& params);

// Predicts the next token of a zlib-like encoder over the inflated data,
// kept in step with the actual tokens: predict() at each token boundary, in
// order, then follow() with the token that was actually there.
class DeflateMatchPredictor {
 public:
  DeflateMatchPredictor(std::span<const uint8_t> raw, const PredictorParams& params);

  Token predict(size_t position);
  // The actual token at the position of the last predict(); predicted says
  // whether it was the predicted one (else the encoder's lazy state is
  // dropped, as if no match were pending at the next position).
  void follow(size_t position, Token actual, bool predicted);
  // zlib's Z_FULL_FLUSH: the tables emptied, and positions counted afresh
  // from here, so that this one, like the first, is never a candidate.
  void reset(size_t position);
  // Work done so far: one per prediction and one per earlier position a
  // search compared, the measure of what rebuilding a stream costs.
  uint64_t steps() const { return steps_; }

 private:
  struct Match {
    unsigned length = 2;
    unsigned distance = 0;
  };

  size_t remaining(size_t position) const { return raw_.size() - position; }
  unsigned byte_at(size_t position) const { return position < raw_.size() ? raw_[position] : 0u; }
  uint32_t hash(size_t position) const;
  void insert(size_t position);
  void insert_below(size_t position);
  Match longest_match(size_t position, uint32_t candidate, unsigned prev_length) const;
  Match search(size_t position, unsigned prev_length);
  Token predict_lazy(size_t position);
  Token predict_fast(size_t position);
  Token predict_rle(size_t position) const;

  std::span<const uint8_t> raw_;
  PredictorParams params_;
  unsigned hash_shift_;
  uint32_t hash_mask_;
  uint32_t window_mask_;
  size_t max_distance_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;
  // The tables hold positions less this; 0 is no position.
  size_t origin_ = 0;
  size_t inserted_ = 0;  // lazy: every position below this one is hashed
  // Lazy: the match found at position + 1 while predicting at position,
  // which becomes the pending one when a literal is taken there.
  Match ahead_;
  bool ahead_valid_ = false;
  Match pending_;
  size_t pending_position_ = SIZE_MAX;
  mutable uint64_t steps_ = 0;
};

}  // namespace tolvu::recompress
