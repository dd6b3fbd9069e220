#pragma once
#include <cstdint>
#include <cstdio>

#include "wrt/charset_rows.h"
#include "wrt/dictionary_catalog.h"

namespace tolvu {

// Reads samples of a file for text detection: counts bytes and dictionary
// sample words into the detection result, and gathers what decides the
// options. Used by WordTransform::detect_text only.
class TextSampler {
 public:
  // What the samples so far showed about the file's text.
  struct Findings {
    bool high_byte_seen = false;
    int32_t non_text = 0, angle = 0, inner_breaks = 0, other_breaks = 0, single_space_lines = 0;
    int32_t punctuation_after_letter = 0, other_punctuation = 0;
    int32_t histogram[1024] = {};
    int32_t most_frequent_distance = 0;
  };

  // options is narrowed as the samples go: UTF-8 preprocessing is dropped at
  // the first high byte that does not fold, and later samples read on with
  // that choice.
  TextSampler(const CharsetRows& charsets, const DictionaryCatalog& catalog, DetectionResult& detection,
              uint32_t& options, std::FILE* file)
      : charsets_(charsets), catalog_(catalog), detection_(detection), options_(options), file_(file) {}

  // Reads up to budget characters from offset.
  void sample(int64_t offset, int32_t budget);

  const Findings& findings() const { return findings_; }

 private:
  static constexpr int kWordLimit = 1023;

  int read();
  int lower(int c) const;
  void look_up_word();
  void process(int& c);

  const CharsetRows& charsets_;
  const DictionaryCatalog& catalog_;
  DetectionResult& detection_;
  uint32_t& options_;
  std::FILE* file_;
  Findings findings_;
  int64_t position_ = 0;
  int prev_ = 0;
  char word_[kWordLimit] = {};
  int word_length_ = 0;
  int64_t last_position_[256] = {};
};

}  // namespace tolvu
