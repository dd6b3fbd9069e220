// Text detection: samples of a file decide whether the transform pays and
// which dictionaries and options suit it.
#include <cstdio>
#include <cstring>

#include "wrt/text_sampler.h"
#include "wrt/word_transform.h"

namespace tolvu {

// Clears the previous file's counts, lets the sampler refill them through detection_, then narrows
// wrt_options_ step by step; kOptionLineStartSpace is the one bit it can add. A file of 2000 bytes
// or fewer is not sampled, so its zero hits and breaks drop the dictionary and EOL coding, and
// kWrtTarget gets 0.
int32_t WordTransform::detect_text(std::FILE* file, int32_t sample_length, int32_t sample_count) {
  DetectionResult& d = detection_;
  std::memset(d.byte_counts, 0, sizeof d.byte_counts);
  std::memset(d.hits, 0, sizeof d.hits);
  d.hit_total = 0;

  std::fseek(file, 0, SEEK_END);
  const int64_t available = static_cast<int64_t>(std::ftell(file)) - 2000;
  int64_t length = sample_length;
  int64_t count = sample_count;
  // The file is too short for separate samples, so one sample takes everything after the first
  // 2000 bytes. Otherwise 10 samples of a 100000-byte file start 98000 / 10 = 9800 bytes apart.
  if (length * count > available) {
    count = 1;
    length = available;
  }
  TextSampler sampler(charsets_, catalog_, detection_, wrt_options_, file);
  if (length > 0) {
    for (int64_t b = 0; b < count; ++b) sampler.sample(2000 + b * (available / count), static_cast<int32_t>(length));
  }
  std::fseek(file, 0, SEEK_SET);
  const TextSampler::Findings& seen = sampler.findings();
  if (!seen.high_byte_seen) wrt_options_ &= ~kOptionUtf8Preprocessing;
  int64_t total = length * count;

  // Dictionary choice.
  int64_t scale = 1;
  // A high angle count relaxes the hit thresholds below: with total 40960 the step is 1638, so a
  // count of 4000 gives scale 3 and a short dictionary needs 166 hits instead of 499.
  if (total / 25 > 0 && seen.angle > total / 25) scale = 1 + seen.angle / (total / 25);
  const int32_t file_count = static_cast<int32_t>(catalog_.names.size());
  int32_t short_hits = 0;
  for (int32_t i = 0; i < file_count; ++i) {
    if (DictionaryCatalog::is_short_name(catalog_.names[i])) short_hits += d.hits[i];
  }
  const int32_t main_total = d.hit_total - short_hits;
  int32_t main_choice = -1, short_choice = -1;
  if (main_total > 0) {
    float best = 0;
    for (int32_t i = 0; i < file_count; ++i) {
      if (DictionaryCatalog::is_short_name(catalog_.names[i])) continue;
      const float p = static_cast<float>(d.hits[i]) * 100.0f / static_cast<float>(main_total);
      if (p > best) {
        best = p;
        main_choice = i;
      }
    }
  }
  if (short_hits > 0) {
    float best = 0;
    for (int32_t i = 0; i < file_count; ++i) {
      if (!DictionaryCatalog::is_short_name(catalog_.names[i])) continue;
      // The previous file's short dictionary wins with fewer hits: its 50 weigh as much as
      // another's 75.
      const float weight = i == d.previous_short ? 150.0f : 100.0f;
      const float p = static_cast<float>(d.hits[i]) * weight / static_cast<float>(short_hits);
      if (p > best) {
        best = p;
        short_choice = i;
      }
    }
  }
  if (short_choice >= 0) {
    const int32_t hits = d.hits[short_choice];
    // A short dictionary must also beat the main one outright; equal hits drop it.
    if (hits < total / (scale * 82) || hits < 10 || (main_choice >= 0 && d.hits[main_choice] >= hits)) {
      short_choice = -1;
    }
  }
  main_dictionary_index_ = main_choice;
  short_dictionary_index_ = short_choice;
  // What remains is the stem: "wrt-eng.dic" has 11 characters, less 8 for "wrt-" and ".dic" leaves
  // 3.
  d.main_stem_length = main_choice >= 0 ? static_cast<int32_t>(catalog_.names[main_choice].size()) - 8 : 0;
  d.short_stem_length = short_choice >= 0 ? static_cast<int32_t>(catalog_.names[short_choice].size()) - 14 : 0;
  d.previous_short = short_choice;
  d.chosen_hits = (main_choice >= 0 ? d.hits[main_choice] : 0) + (short_choice >= 0 ? d.hits[short_choice] : 0);

  // Options.
  if (seen.non_text > total / 25) {
    wrt_options_ &= ~(kOptionPureText | kOptionWordSurroundingModeling | kOptionEolCoding);
    // Doubling total means a file with much non-text needs twice the hits to keep its dictionary
    // below.
    total *= 2;
  }
  if ((d.main_stem_length <= 0 && d.short_stem_length <= 0) || d.chosen_hits < total / (scale * 104) ||
      d.chosen_hits < 25) {
    wrt_options_ &= ~kOptionUseDictionary;
  }
  if (2 * seen.other_punctuation > seen.punctuation_after_letter) {
    wrt_options_ &= ~kOptionWordSurroundingModeling;
  }
  const int32_t inner = seen.inner_breaks, other = seen.other_breaks;
  // These are integer divisions, so other / inner <= 5 admits any ratio below 6, and testing inner
  // > 0 first keeps the divisor from being zero. With total 40960, inner must lie between 259 and
  // 4096.
  if (inner > 0 && (wrt_options_ & kOptionEolCoding) && total / 158 < inner && inner < total / 10 &&
      other / inner <= 5 && seen.single_space_lines > total / 53) {
    wrt_options_ |= kOptionLineStartSpace;
  } else if (inner > 0 && total / 158 <= inner && inner <= total / 10 && other / inner <= 3) {
    // EOL coding pays as it stands.
  } else {
    wrt_options_ &= ~kOptionEolCoding;
  }
  if (!(wrt_options_ & kOptionUseDictionary)) {
    wrt_options_ &= ~(kOptionCapitalConversion | kOptionWordSurroundingModeling);
    if (preprocessing_target_ == kWrtTarget && !(wrt_options_ & kOptionEolCoding)) wrt_options_ = 0;
  }
  // Records of a fixed length are better left to the record model.
  const int32_t mfd = seen.most_frequent_distance;
  // A distance of 100 seen 700 times gives 70000, which drops the dictionary unless pure text is
  // set; the check below may then clear the whole word.
  if (static_cast<int64_t>(mfd) * seen.histogram[mfd] > 65536 && !(wrt_options_ & kOptionPureText)) {
    wrt_options_ &= ~kOptionUseDictionary;
  }
  if (preprocessing_target_ == kWrtTarget &&
      !(wrt_options_ & (kOptionUseDictionary | kOptionPureText | kOptionRecordInterleaving | kOptionDnaQuarterByte))) {
    wrt_options_ = 0;
  }
  return static_cast<int32_t>(wrt_options_);
}

}  // namespace tolvu
