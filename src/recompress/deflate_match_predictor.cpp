/*
 * Predicts, position by position, the token a zlib-style deflate compressor would choose for the
 * raw bytes. The caller alternates predict, which answers with a match or a literal, and follow,
 * which takes the token really used and brings the state in line with it. Fast and lazy parsing
 * search shared hash chains: head_ has the newest position for a hash, prev_ the one before it.
 * Chain entries count from origin_, which reset moves, and 0 ends a chain. Positions must move
 * forward, because each may enter the chains only once.
 */
#include "recompress/deflate_match_predictor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "recompress/deflate_tables.h"

namespace tolvu::recompress {

namespace {

// Past this distance a match of 3 costs more than its literals, so the lazy
// parser drops it.
constexpr size_t kTooFar = 4096;
// The window keeps this much look-ahead free of matches' reach.
constexpr size_t kMinLookahead = kMaxMatch + kMinMatch + 1;

// The common prefix of a and b, at most kMaxMatch bytes, eight at a time
// (the first differing byte is the lowest set byte of the XOR, read little
// endian).
unsigned common_prefix(const uint8_t* a, const uint8_t* b) {
  // Nothing here checks for the end of the data: both pointers need kMaxMatch readable bytes,
  // which longest_match makes sure of before it calls.
  unsigned length = 0;
  while (length + 8 <= kMaxMatch) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) {
      // If the lowest set bit of the XOR is bit 19, 19 / 8 = 2 more bytes agree.
      if constexpr (std::endian::native == std::endian::little) return length + std::countr_zero(x ^ y) / 8;
      while (a[length] == b[length]) ++length;
      return length;
    }
    length += 8;
  }
  while (length < kMaxMatch && a[length] == b[length]) ++length;
  return length;
}

Token match_token(unsigned length, unsigned distance) {
  return Token{static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
}

}  // namespace

PredictorParams level_params(int level) {
  struct Row {
    uint16_t good, lazy, nice, chain;
  };
  static constexpr std::array<Row, 10> kTable = {{{0, 0, 0, 0},
                                                  {4, 4, 8, 4},
                                                  {4, 5, 16, 8},
                                                  {4, 6, 32, 32},
                                                  {4, 4, 16, 16},
                                                  {8, 16, 32, 32},
                                                  {8, 16, 128, 128},
                                                  {8, 32, 128, 256},
                                                  {32, 128, 258, 1024},
                                                  {32, 258, 258, 4096}}};
  // The clamp keeps row 0 out of reach; it only makes the index equal the level. Level 0 reads row
  // 1, level 12 row 9.
  const Row& row = kTable[static_cast<size_t>(std::clamp(level, 1, 9))];
  PredictorParams params;
  params.mode = level <= 3 ? ParseMode::fast : ParseMode::lazy;
  params.good = row.good;
  params.lazy = row.lazy;
  params.nice = row.nice;
  params.chain = row.chain;
  return params;
}

bool valid_params(const PredictorParams& params) {
  // A window of 9 bits is the least that leaves a positive max_distance_: 512 - 262 = 250, while
  // 256 - 262 would wrap around.
  return static_cast<unsigned>(params.mode) <= 3 && params.hash_bits >= 8 && params.hash_bits <= 16 &&
         params.window_bits >= 9 && params.window_bits <= 15 && params.nice >= kMinMatch && params.nice <= kMaxMatch &&
         params.good <= kMaxMatch && params.lazy <= kMaxMatch && params.chain >= 1 && params.chain <= 4096;
}

// Narrower than valid_params: the four search limits must together be one level's row, while hash
// and window sizes stay free. The modes without hash chains must leave every field but mode and
// window at its default, so that settings without effect do not count as different ones.
bool trial_params(const PredictorParams& params) {
  if (!valid_params(params)) return false;
  if (params.mode == ParseMode::literals || params.mode == ParseMode::rle) {
    PredictorParams defaults;
    defaults.mode = params.mode;
    defaults.window_bits = params.window_bits;
    return params == defaults;
  }
  if (params.filtered && params.mode != ParseMode::lazy) return false;
  for (int level = 1; level <= 9; ++level) {
    const PredictorParams row = level_params(level);
    if (row.mode == params.mode && row.good == params.good && row.lazy == params.lazy && row.nice == params.nice &&
        row.chain == params.chain) {
      return true;
    }
  }
  return false;
}

// Expects params that pass valid_params. The shift is a third of hash_bits rounded up, so 15 bits
// give 5 and 16 give 6.
DeflateMatchPredictor::DeflateMatchPredictor(std::span<const uint8_t> raw, const PredictorParams& params)
    : raw_(raw),
      params_(params),
      hash_shift_((params.hash_bits + kMinMatch - 1) / kMinMatch),
      hash_mask_((uint32_t{1} << params.hash_bits) - 1),
      window_mask_((uint32_t{1} << params.window_bits) - 1),
      max_distance_((size_t{1} << params.window_bits) - kMinLookahead) {
  if (params.mode == ParseMode::fast || params.mode == ParseMode::lazy) {
    head_.assign(size_t{1} << params.hash_bits, 0);
    prev_.assign(size_t{1} << params.window_bits, 0);
  }
}

// Reads three bytes, so callers check remaining() first.
uint32_t DeflateMatchPredictor::hash(size_t position) const {
  // zlib's rolling hash, ((h << shift) ^ c) & mask over three bytes, in
  // closed form: the shift is large enough that older bytes fall out.
  const uint32_t value = (uint32_t{raw_[position]} << (2 * hash_shift_)) ^
                         (uint32_t{raw_[position + 1]} << hash_shift_) ^ uint32_t { raw_[position + 2] };
  return value & hash_mask_;
}

// Puts position at the head of its hash's chain. The first position after origin_ is stored as 0,
// the same as an empty entry, so it is never offered as a match.
void DeflateMatchPredictor::insert(size_t position) {
  if (remaining(position) < kMinMatch) return;
  const uint32_t h = hash(position);
  const size_t relative = position - origin_;
  prev_[relative & window_mask_] = head_[h];
  head_[h] = static_cast<uint32_t>(relative);
}

void DeflateMatchPredictor::insert_below(size_t position) {
  for (; inserted_ < position; ++inserted_) insert(inserted_);
}

DeflateMatchPredictor::Match DeflateMatchPredictor::longest_match(size_t position, uint32_t candidate,
                                                                  unsigned prev_length) const {
  unsigned chain = params_.chain;
  if (prev_length >= params_.good) chain >>= 2;
  if (chain == 0) chain = 1;
  const unsigned nice = static_cast<unsigned>(std::min<size_t>(params_.nice, remaining(position)));
  const size_t relative = position - origin_;
  // The first candidate may lie at max_distance_ itself, but later ones must be nearer: with a
  // 15-bit window, 32506 and 32505. This bound also keeps the walk off prev_ slots that newer
  // positions have reused.
  const size_t limit = relative > max_distance_ ? relative - max_distance_ : 0;
  const bool inside = position + kMaxMatch <= raw_.size();
  Match best{prev_length, 0};
  size_t current = candidate;
  for (;;) {
    steps_ += 1;
    // A candidate counts only when longer than the best, so it must agree
    // at the best's last byte + 1 first; beyond the data zlib compares
    // against the zeros it keeps there.
    const size_t at = origin_ + current;
    if (best.length < kMaxMatch && byte_at(at + best.length) == byte_at(position + best.length)) {
      unsigned length = 0;
      if (inside) {
        length = common_prefix(raw_.data() + at, raw_.data() + position);
      } else {
        while (length < kMaxMatch && byte_at(at + length) == byte_at(position + length)) ++length;
      }
      if (length > best.length) {
        best = Match{length, static_cast<unsigned>(relative - current)};
        if (length >= nice) break;
      }
    }
    current = prev_[current & window_mask_];
    if (current <= limit || --chain == 0) break;
  }
  // The comparison may have run on into the zeros past the end, so the length is cut to the bytes
  // that exist.
  best.length = static_cast<unsigned>(std::min<size_t>(best.length, remaining(position)));
  return best;
}

// Enters only what lies before position, so that head_ cannot offer position as its own match. A
// result no longer than prev_length means nothing better was found.
DeflateMatchPredictor::Match DeflateMatchPredictor::search(size_t position, unsigned prev_length) {
  insert_below(position);
  if (remaining(position) < kMinMatch) return Match{};
  const uint32_t candidate = head_[hash(position)];
  if (candidate == 0 || position - origin_ - candidate > max_distance_) return Match{};
  Match match = longest_match(position, candidate, prev_length);
  if (match.length <= 5 && (params_.filtered || (match.length == kMinMatch && match.distance > kTooFar))) {
    match.length = kMinMatch - 1;
  }
  return match;
}

Token DeflateMatchPredictor::predict_lazy(size_t position) {
  ahead_valid_ = false;
  // A match found while looking ahead from the previous byte is reused, as it was searched with
  // that byte's match length as the one to beat.
  const Match here = pending_position_ == position ? pending_ : search(position, kMinMatch - 1);
  if (here.length < kMinMatch) return Token{};
  if (here.length >= params_.lazy) return match_token(here.length, here.distance);
  Match next;
  if (remaining(position + 1) >= kMinMatch) next = search(position + 1, here.length);
  // Only a strictly longer match wins: with 4 here and 5 at the next byte, this byte becomes a
  // literal and the 5 is kept for follow to pass on.
  if (next.length > here.length) {
    ahead_ = next;
    ahead_valid_ = true;
    return Token{};
  }
  return match_token(here.length, here.distance);
}

Token DeflateMatchPredictor::predict_fast(size_t position) {
  if (remaining(position) < kMinMatch) return Token{};
  // The head is read before insert replaces it with position itself.
  const uint32_t candidate = head_[hash(position)];
  insert(position);
  if (candidate == 0 || position - origin_ - candidate > max_distance_) return Token{};
  const Match match = longest_match(position, candidate, kMinMatch - 1);
  return match.length >= kMinMatch ? match_token(match.length, match.distance) : Token{};
}

// Only repeats of the previous byte count, hence the fixed distance of 1.
Token DeflateMatchPredictor::predict_rle(size_t position) const {
  if (position == 0 || remaining(position) < kMinMatch) return Token{};
  const unsigned previous = raw_[position - 1];
  unsigned length = 0;
  while (length < kMaxMatch && byte_at(position + length) == previous) ++length;
  length = static_cast<unsigned>(std::min<size_t>(length, remaining(position)));
  return length >= kMinMatch ? match_token(length, 1) : Token{};
}

Token DeflateMatchPredictor::predict(size_t position) {
  steps_ += 1;
  switch (params_.mode) {
    case ParseMode::lazy: return predict_lazy(position);
    case ParseMode::fast: return predict_fast(position);
    case ParseMode::rle: return predict_rle(position);
    case ParseMode::literals: break;
  }
  return Token{};
}

void DeflateMatchPredictor::reset(size_t position) {
  origin_ = position;
  inserted_ = position;
  // prev_ can keep its old links: a slot is rewritten when its position is inserted, before any
  // chain leads to it.
  std::fill(head_.begin(), head_.end(), 0);
  pending_position_ = SIZE_MAX;
  ahead_valid_ = false;
}

void DeflateMatchPredictor::follow(size_t position, Token actual, bool predicted) {
  if (params_.mode == ParseMode::lazy) {
    // The look-ahead holds only if the predicted literal was really taken; otherwise the next
    // position is searched afresh.
    if (predicted && actual.length == 0 && ahead_valid_) {
      pending_ = ahead_;
      pending_position_ = position + 1;
    } else {
      pending_position_ = SIZE_MAX;
    }
    ahead_valid_ = false;
  } else if (params_.mode == ParseMode::fast && actual.length >= kMinMatch) {
    // Positions inside a short match are hashed; inside a long one they are
    // skipped, to save time.
    if (actual.length <= params_.lazy && remaining(position + actual.length) >= kMinMatch) {
      // Starts one past position, which predict_fast has already inserted; a second insert would
      // link it to itself. At level 1 matches of 3 and 4 come here, longer ones do not.
      for (size_t p = position + 1; p < position + actual.length; ++p) insert(p);
    }
  }
}

}  // namespace tolvu::recompress
