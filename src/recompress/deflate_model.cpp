#include "recompress/deflate_model.h"

#include <algorithm>
#include <cstring>

#include "recompress/bit_writer.h"
#include "recompress/deflate_match_predictor.h"
#include "recompress/deflate_stream.h"
#include "recompress/deflate_tables.h"
#include "recompress/deflate_writer.h"
#include "recompress/distance_ranker.h"
#include "recompress/inflate_parser.h"
#include "recompress/recipe_format.h"
#include "recompress/tree_predictor.h"

namespace tolvu::recompress {

namespace {

// The parameters are chosen on this much of the inflated data: on Calgary's
// book1, pic, obj2 and Canterbury's kennedy.xls the choice made on it
// predicted every token of the whole streams of zlib 1/6/9 and gzip -6/-9.
constexpr size_t kTrialBytes = size_t{1} << 16;

// A stored block's bytes went through the encoder's parser too (zlib stores
// a block when that is shorter), so the predictor runs over them on its
// own to stay in step; a predicted match that would cross the block's end
// becomes a literal, on both sides alike. False once the predictor has
// taken more than step_limit steps.
bool run_over_stored(DeflateMatchPredictor& predictor, size_t position, size_t end, uint64_t step_limit) {
  while (position < end) {
    if (predictor.steps() > step_limit) return false;
    Token token = predictor.predict(position);
    const bool fits = position + token.span() <= end;
    if (!fits) token = Token{};
    predictor.follow(position, token, fits);
    position += token.span();
  }
  return predictor.steps() <= step_limit;
}

// Counted for a walk that took more steps than it was given.
constexpr size_t kOverSteps = SIZE_MAX;

// Walks the stream's tokens beside the predictor, fed one block at a time
// so that only that block's tokens need be held. Counts the departures,
// stopping once there are more than give_up or the data reaches raw_limit;
// writes them when out is given. kOverSteps once the predictor has taken
// more than step_limit steps.
class TokenWalk {
 public:
  TokenWalk(std::span<const uint8_t> raw, const PredictorParams& params, size_t raw_limit, size_t give_up,
            uint64_t step_limit, RecipeWriter* out)
      : raw_(raw),
        predictor_(raw, params),
        raw_limit_(raw_limit),
        give_up_(give_up),
        step_limit_(step_limit),
        out_(out) {}

  // The block's tokens are read from tokens. False once the walk is over:
  // a limit was reached, here or before.
  bool block(const Block& block, bool reset, TokenList::Cursor& tokens) {
    if (done_ || position_ >= raw_limit_ || corrections_ > give_up_) return stop();
    if (reset) predictor_.reset(position_);
    if (block.type == BlockType::stored) {
      if (!run_over_stored(predictor_, position_, position_ + block.stored_length, step_limit_)) {
        over_steps_ = true;
        return stop();
      }
      position_ += block.stored_length;
      return true;
    }
    for (size_t i = 0; i < block.token_count; ++i) {
      // A trial ends within a block too: some writers put a whole stream in one.
      if (position_ >= raw_limit_ || corrections_ > give_up_) return stop();
      if (predictor_.steps() > step_limit_) {
        over_steps_ = true;
        return stop();
      }
      const Token actual = tokens.next();
      const Token predicted = predictor_.predict(position_);
      const bool right = predicted == actual;
      if (right) {
        run_ += 1;
      } else {
        corrections_ += 1;
        if (out_) write(actual, predicted);
        run_ = 0;
      }
      predictor_.follow(position_, actual, right);
      position_ += actual.span();
    }
    return true;
  }

  size_t corrections() const { return over_steps_ ? kOverSteps : corrections_; }

 private:
  bool stop() {
    done_ = true;
    return false;
  }

  void write(Token actual, Token predicted) {
    Correction correction;
    correction.run = run_;
    if (actual.length != 0 && predicted.length != 0 && predicted.distance == actual.distance) {
      correction.kind = CorrectionKind::predicted_distance;
      correction.length = actual.length;
    } else if (actual.length != 0) {
      correction.length = actual.length;
      if (!ranker_) ranker_.emplace(raw_);
      const std::optional<uint32_t> rank = ranker_->rank_of(position_, actual.length, actual.distance);
      correction.kind = rank ? CorrectionKind::ranked_match : CorrectionKind::explicit_match;
      correction.value = rank ? *rank : actual.distance;
    }
    write_correction(*out_, correction);
  }

  std::span<const uint8_t> raw_;
  DeflateMatchPredictor predictor_;
  std::optional<DistanceRanker> ranker_;
  size_t raw_limit_;
  size_t give_up_;
  uint64_t step_limit_;
  RecipeWriter* out_;
  size_t position_ = 0;
  size_t corrections_ = 0;
  uint64_t run_ = 0;
  bool done_ = false;
  bool over_steps_ = false;
};

// What the first reading of a stream keeps, a block at a time, for
// choosing the parameters and writing the head: the blocks (their dynamic
// headers marked when predicted), what the resets are found from, the
// longest distance, and the tokens that begin in the trial's data, the
// only ones the trials walk.
struct Survey {
  std::vector<Block> blocks;
  std::vector<size_t> starts;  // where each block starts in the data
  std::vector<size_t> reach;   // the earliest position its matches copy from
  TokenList trial;
  unsigned longest = 0;
  size_t raw_size = 0;
  size_t stream_bytes = 0;
};

// Takes a block just parsed (its data already in raw) into the survey.
void survey_block(Survey& survey, Block block, const TokenList& tokens, std::span<const uint8_t> raw,
                  std::vector<uint8_t>& predicted) {
  size_t position = survey.raw_size;
  survey.starts.push_back(position);
  size_t reach = SIZE_MAX;
  if (block.type == BlockType::stored) {
    position += block.stored_length;
  } else {
    SymbolCounts counts;
    TokenList::Cursor cursor(tokens);
    for (size_t i = 0; i < block.token_count; ++i) {
      const Token token = cursor.next();
      if (position < kTrialBytes) survey.trial.push(token);
      if (token.length != 0) {
        reach = std::min(reach, position - token.distance);
        survey.longest = std::max<unsigned>(survey.longest, token.distance);
      }
      counts.add(token, raw[position]);
      position += token.span();
    }
    if (block.type == BlockType::dynamic) {
      uint32_t predicted_bits = 0;
      predict_dynamic_header(counts, predicted, predicted_bits);
      if (predicted_bits == block.header_bits && predicted == block.header) {
        block.header_predicted = true;
        block.header.clear();
      }
    }
  }
  survey.reach.push_back(reach);
  survey.raw_size = position;
  survey.blocks.push_back(std::move(block));
}

// The trial's count of departures over the survey's first kTrialBytes.
size_t trial_tokens(std::span<const uint8_t> raw, const Survey& survey, const std::vector<bool>& resets,
                    const PredictorParams& params, size_t give_up, uint64_t step_limit) {
  TokenWalk walk(raw, params, kTrialBytes, give_up, step_limit, nullptr);
  TokenList::Cursor tokens(survey.trial);
  for (size_t b = 0; b < survey.blocks.size() && walk.block(survey.blocks[b], resets[b], tokens); ++b) {
  }
  return walk.corrections();
}

// The candidates: literals, rle and the level table (each lazy level also
// filtered) at the smallest window the stream's distances allow, then other
// hash sizes and larger windows around the best. Ties keep the earlier one.
// A trial is given the share of the stream's steps that its data is of
// the stream's: a parser that would cost more than take_apart allows is
// not chosen.
PredictorParams estimate_params(std::span<const uint8_t> raw, const Survey& survey, const std::vector<bool>& resets) {
  const uint64_t trial_steps = step_limit(survey.stream_bytes) * std::min(raw.size(), kTrialBytes) /
                               std::max<size_t>(raw.size(), 1);
  const unsigned longest = survey.longest;
  uint8_t smallest_window = 9;
  while (smallest_window < 15 && (size_t{1} << smallest_window) - (kMaxMatch + kMinMatch + 1) < longest) {
    smallest_window += 1;
  }
  PredictorParams best;
  best.mode = ParseMode::literals;
  best.window_bits = smallest_window;
  size_t fewest = trial_tokens(raw, survey, resets, best, SIZE_MAX, trial_steps);
  auto consider = [&](const PredictorParams& params) {
    if (fewest == 0) return;
    const size_t count = trial_tokens(raw, survey, resets, params, fewest, trial_steps);
    if (count < fewest) {
      fewest = count;
      best = params;
    }
  };
  PredictorParams rle = best;
  rle.mode = ParseMode::rle;
  consider(rle);
  // The levels most streams come from first: once a candidate predicts every
  // token the others are not tried.
  for (const int level : {6, 9, 1, 5, 4, 7, 8, 2, 3}) {
    PredictorParams params = level_params(level);
    params.window_bits = smallest_window;
    consider(params);
    // Z_FILTERED drops short matches, which a fast level might imitate
    // better than the unfiltered lazy one, so it competes here already.
    params.filtered = params.mode == ParseMode::lazy;
    if (params.filtered) consider(params);
  }
  if (best.mode != ParseMode::fast && best.mode != ParseMode::lazy) return best;
  const PredictorParams level = best;
  for (uint8_t bits = 8; bits <= 16; ++bits) {
    if (bits == level.hash_bits) continue;
    PredictorParams params = level;
    params.hash_bits = bits;
    consider(params);
  }
  const PredictorParams chosen = best;
  for (uint8_t bits = static_cast<uint8_t>(smallest_window + 1); bits <= 15; ++bits) {
    PredictorParams params = chosen;
    params.window_bits = bits;
    consider(params);
  }
  return best;
}

// The empty stored blocks after which no match reaches back before them:
// where the encoder flushed with a history reset, as far as the stream shows.
std::vector<bool> find_resets(const Survey& survey) {
  const std::vector<Block>& blocks = survey.blocks;
  std::vector<bool> resets(blocks.size(), false);
  size_t earliest = SIZE_MAX;
  for (size_t b = blocks.size(); b-- > 0;) {
    earliest = std::min(earliest, survey.reach[b]);
    const Block& block = blocks[b];
    resets[b] = b > 0 && block.type == BlockType::stored && block.stored_length == 0 && earliest >= survey.starts[b];
  }
  return resets;
}

bool fits_raw(std::span<const uint8_t> raw, size_t position, Token token) {
  if (token.length == 0) return position < raw.size();
  return token.distance <= position && token.length <= raw.size() - position &&
         std::memcmp(raw.data() + position, raw.data() + position - token.distance, token.length) == 0;
}

}  // namespace

std::optional<TakenApart> take_apart(std::span<const uint8_t> data, const DeflateLimits& limits, ParseReport* report) {
  ParseLimits parse_limits;
  parse_limits.max_raw_bytes = limits.max_raw_bytes;
  parse_limits.max_expansion = std::max<size_t>(limits.max_expansion, 1);
  parse_limits.max_token_entries = limits.max_token_entries;
  data = data.first(std::min(data.size(), limits.max_input_bytes));

  // The stream is read twice, a block's tokens held at a time: first
  // inflated and surveyed (the parameters need all its distances, a reset
  // the blocks after it), then walked again beside the predictor chosen.
  std::vector<uint8_t> raw;
  Survey survey;
  std::vector<uint8_t> corrections;
  RecipeHead head;
  {
    TokenList tokens;
    BlockParser parser(data, parse_limits, &raw, report);
    Block block;
    std::vector<uint8_t> predicted;
    while (parser.next(block, tokens)) {
      survey_block(survey, std::move(block), tokens, raw, predicted);
      tokens.clear();
    }
    if (!parser.ended()) return std::nullopt;
    survey.stream_bytes = parser.stream_bytes();
    head.end_padding = parser.end_padding();

    const std::vector<bool> resets = find_resets(survey);
    head.params = estimate_params(raw, survey, resets);
    survey.trial = TokenList{};

    RecipeWriter correction_writer(corrections);
    const size_t give_up = limits.recipe_share > 0 ? survey.stream_bytes / limits.recipe_share / 2 : SIZE_MAX;
    TokenWalk walk(raw, head.params, SIZE_MAX, give_up, step_limit(survey.stream_bytes), &correction_writer);
    BlockParser again(data, parse_limits, nullptr);
    for (size_t b = 0; again.next(block, tokens); ++b) {
      TokenList::Cursor cursor(tokens);
      if (!walk.block(block, resets[b], cursor)) break;
      tokens.clear();
    }
    const size_t corrections_made = walk.corrections();
    if (corrections_made == kOverSteps || corrections_made > give_up) return std::nullopt;
    head.corrections = corrections_made;
    head.blocks = std::move(survey.blocks);
    for (size_t b = 0; b < resets.size(); ++b) head.blocks[b].reset = resets[b];
  }

  TakenApart result;
  RecipeWriter recipe(result.recipe);
  write_head(recipe, head);
  recipe.bytes(corrections);
  result.stream_bytes = survey.stream_bytes;
  result.corrections = static_cast<size_t>(head.corrections);
  result.raw = std::move(raw);

  std::vector<uint8_t> rebuilt;
  rebuilt.reserve(result.stream_bytes);
  if (!put_together(result.raw, result.recipe, rebuilt, result.stream_bytes) ||
      !std::equal(rebuilt.begin(), rebuilt.end(), data.begin(), data.begin() + result.stream_bytes) ||
      rebuilt.size() != result.stream_bytes) {
    return std::nullopt;
  }
  return result;
}

bool put_together(std::span<const uint8_t> raw, std::span<const uint8_t> recipe, std::vector<uint8_t>& out,
                  size_t max_output, uint64_t* steps) {
  RecipeReader in(recipe);
  RecipeHead head;
  if (!read_head(in, head)) return false;
  DeflateMatchPredictor predictor(raw, head.params);
  struct Count {
    const DeflateMatchPredictor& predictor;
    uint64_t* steps;
    ~Count() {
      if (steps) *steps = predictor.steps();
    }
  } count{predictor, steps};
  // Its tables are built on the first ranked distance: most recipes have none.
  std::optional<DistanceRanker> ranker;
  BitWriter bits(out, max_output);
  DeflateWriter writer(bits);
  const uint64_t most_steps = step_limit(max_output);
  uint64_t corrections_left = head.corrections;
  uint64_t next_run = corrections_left > 0 ? read_run(in) : UINT64_MAX;
  size_t position = 0;
  TokenList tokens;
  const size_t start_size = out.size();
  for (Block& block : head.blocks) {
    // What cannot fit the output is refused before the predictor spends time
    // on it: a stored byte is a byte, a token at least a bit.
    const size_t room = max_output - std::min(max_output, out.size() - start_size);
    if (block.reset) predictor.reset(position);
    if (block.type == BlockType::stored) {
      if (block.stored_length > raw.size() - position || block.stored_length > room) return false;
      if (!run_over_stored(predictor, position, position + block.stored_length, most_steps) ||
          !writer.stored(block, raw.subspan(position, block.stored_length))) {
        return false;
      }
      position += block.stored_length;
      continue;
    }
    // Every token takes at least one byte of raw data.
    if (block.token_count > raw.size() - position || block.token_count / 8 > room) return false;
    const size_t block_start = position;
    tokens.clear();
    SymbolCounts counts;
    for (size_t i = 0; i < block.token_count; ++i) {
      if (position >= raw.size() || in.failed() || predictor.steps() > most_steps) return false;
      Token token = predictor.predict(position);
      bool predicted = true;
      if (next_run > 0) {
        next_run -= 1;
      } else {
        Correction correction;
        if (corrections_left == 0 || !read_correction(in, correction)) return false;
        predicted = false;
        if (correction.kind == CorrectionKind::predicted_distance) {
          if (token.length == 0) return false;
          token.length = correction.length;
        } else if (correction.kind == CorrectionKind::literal) {
          token = Token{};
        } else {
          token.length = correction.length;
          if (correction.kind == CorrectionKind::ranked_match) {
            if (!ranker) ranker.emplace(raw);
            const std::optional<uint32_t> distance = ranker->distance_of(position, correction.length, correction.value);
            if (!distance) return false;
            token.distance = static_cast<uint16_t>(*distance);
          } else {
            token.distance = static_cast<uint16_t>(correction.value);
          }
        }
        if (!fits_raw(raw, position, token)) return false;
        corrections_left -= 1;
        next_run = corrections_left > 0 ? read_run(in) : UINT64_MAX;
      }
      tokens.push(token);
      if (tokens.entry_count() > kMaxBlockEntries) return false;
      counts.add(token, raw[position]);
      predictor.follow(position, token, predicted);
      position += token.span();
    }
    if (block.header_predicted) predict_dynamic_header(counts, block.header, block.header_bits);
    if (!writer.begin_compressed(block)) return false;
    size_t at = block_start;
    TokenList::Cursor written(tokens);
    for (size_t i = 0; i < block.token_count; ++i) {
      const Token token = written.next();
      if (!writer.token(token, raw[at])) return false;
      at += token.span();
    }
    if (!writer.end_compressed() || bits.failed()) return false;
  }
  return position == raw.size() && corrections_left == 0 && !in.failed() && in.at_end() &&
         writer.finish(head.end_padding) && !bits.failed();
}

}  // namespace tolvu::recompress
