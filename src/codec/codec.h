#pragma once
#include <memory>

#include "coder/coding_state.h"
#include "models/bit_predictor.h"
#include "platform/report.h"
#include "wrt/word_transform.h"

namespace tolvu {

// Everything one coded stream needs: its coding state and settings, its
// random generator, the predictor with its refiners and model set, and the
// word-transform engine with its dictionaries and word index. Streams with
// codecs of their own share nothing mutable, so they may be coded at once.
//
// Tables are created where they are first used, as before: a codec that
// never codes a bit (level 0) never allocates the models.
class Codec {
 public:
  // The level sizes every table and the history; report receives what the
  // models, filters and the word transform have to say.
  Codec(int level, Report& report);

  // How much the stream will code, when known before its first bit: below
  // 1 MB the model tables stay on small pages, so that a short input does
  // not touch (and zero) the tables of its level in 2 MB steps.
  void expect_input(int64_t bytes) {
    stream_.settings.table_pages = bytes >= 0 && bytes < kHugePageInput ? Pages::small : Pages::huge;
  }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  static constexpr int64_t kHugePageInput = int64_t{1} << 20;

  int level() const { return stream_.settings.level; }
  StreamContext& stream() { return stream_; }
  BitPredictor& predictor() { return predictor_; }
  WordTransform& word_transform() { return word_transform_; }
  Report& report() { return *stream_.report; }

 private:
  StreamContext stream_;
  BitPredictor predictor_;
  WordTransform word_transform_;
};

}  // namespace tolvu
