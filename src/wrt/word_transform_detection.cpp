// Text detection: samples of a file decide whether the transform pays and
// which dictionaries and options suit it.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/file_io.h"
#include "wrt/word_transform.h"
#include "wrt/wrt_stream_bytes.h"

namespace tolvu {

namespace {

using namespace wrt_bytes;

class TextSampler {
 public:
  TextSampler(WordTransform& engine, std::FILE* file) : engine_(engine), file_(file) {}

  void sample(int64_t offset, int32_t budget) {
    std::fseek(file_, static_cast<long>(offset), SEEK_SET);
    position_ = offset;
    int c = read();
    while (c != EOF && budget > 0) {
      budget -= 1;
      process(c);
    }
  }

  bool high_byte_seen = false;
  int32_t non_text = 0, angle = 0, inner_breaks = 0, other_breaks = 0, single_space_lines = 0;
  int32_t punctuation_after_letter = 0, other_punctuation = 0;
  int32_t histogram[1024] = {};
  int32_t most_frequent_distance = 0;

 private:
  int read() {
    position_ += 1;
    return platform::read_byte(file_);
  }

  int lower(int c) const {
    if (c >= 'A' && c <= 'Z') return c + 32;
    return engine_.charsets.row0_to_lower(c);
  }

  void look_up_word() {
    const std::string_view word(word_, static_cast<size_t>(word_length_));
    const auto [first, last] = engine_.catalog.samples.equal_range(word);
    for (auto it = first; it != last; ++it) {
      engine_.detection.hits[it->second / kEntriesPerFile] += 1;
      engine_.detection.hit_total += 1;
    }
  }

  // Processes c and leaves the next unprocessed character in it.
  void process(int& c) {
    if (c > 0x7F) {
      high_byte_seen = true;
      if (engine_.wrt_options & kOptionUtf8Preprocessing) {
        bool folded = false;
        if (c == 0xC2 || c == 0xC3) {
          const int d = platform::read_byte(file_);  // not counted as a position
          if (d >= 0x80 && d <= 0xBF) {
            c = (c - 0xC0) * 64 + (d - 0x80);
            folded = true;
          }
        }
        if (!folded) engine_.wrt_options &= ~kOptionUtf8Preprocessing;
      }
    }
    engine_.detection.byte_counts[c] += 1;
    if (c != prev_) {
      const int64_t distance = position_ - last_position_[c];
      last_position_[c] = position_;
      // Samples can read on past the start of the next one, so a distance
      // can come out negative; only real repeat distances count.
      if (distance >= 0 && distance <= 1023) {
        const int d = static_cast<int>(distance);
        histogram[d] += 1;
        if (histogram[d] > histogram[most_frequent_distance]) most_frequent_distance = d;
      }
    }
    const bool letter = engine_.catalog.letters[c] || is_ascii_letter(c);
    if ((c <= 0x1F || (c > 0x7F && !engine_.catalog.letters[c])) && c != 9 && c != 10 && c != 13) non_text += 1;
    if (c == '<' || c == '>') angle += 1;

    if (letter) {
      c = lower(c);
      word_[word_length_++] = static_cast<char>(c);
      if (word_length_ == kWordLimit) {
        look_up_word();
        word_length_ = 0;
      }
      prev_ = c;
      c = read();
      return;
    }
    if (word_length_ > 2) look_up_word();
    word_length_ = 0;
    if (c == '\r') c = read();
    if (c == '\n') {
      c = read();
      if (c == ' ') {
        c = read();
        if (c != ' ') single_space_lines += 1;
      }
      if (is_ascii_lower(lower(prev_)) && is_ascii_lower(lower(c))) {
        inner_breaks += 1;
      } else {
        other_breaks += 1;
      }
      prev_ = '\n';
    } else {
      if (c > 0x20) {
        if (is_ascii_letter(prev_)) {
          punctuation_after_letter += 1;
        } else {
          other_punctuation += 1;
        }
      }
      prev_ = c;
    }
    c = read();
  }

  static constexpr int kWordLimit = 1023;

  WordTransform& engine_;
  std::FILE* file_;
  int64_t position_ = 0;
  int prev_ = 0;
  char word_[kWordLimit] = {};
  int word_length_ = 0;
  int64_t last_position_[256] = {};
};

}  // namespace

int32_t WordTransform::detect_text(std::FILE* file, int32_t sample_length, int32_t sample_count) {
  DetectionResult& d = detection;
  std::memset(d.byte_counts, 0, sizeof d.byte_counts);
  std::memset(d.hits, 0, sizeof d.hits);
  d.hit_total = 0;

  std::fseek(file, 0, SEEK_END);
  const int64_t available = static_cast<int64_t>(std::ftell(file)) - 2000;
  int64_t length = sample_length;
  int64_t count = sample_count;
  if (length * count > available) {
    count = 1;
    length = available;
  }
  TextSampler sampler(*this, file);
  if (length > 0) {
    for (int64_t b = 0; b < count; ++b) sampler.sample(2000 + b * (available / count), static_cast<int32_t>(length));
  }
  std::fseek(file, 0, SEEK_SET);
  if (!sampler.high_byte_seen) wrt_options &= ~kOptionUtf8Preprocessing;
  int64_t total = length * count;

  // Dictionary choice.
  int64_t scale = 1;
  if (total / 25 > 0 && sampler.angle > total / 25) scale = 1 + sampler.angle / (total / 25);
  const int32_t file_count = static_cast<int32_t>(catalog.names.size());
  int32_t short_hits = 0;
  for (int32_t i = 0; i < file_count; ++i) {
    if (DictionaryCatalog::is_short_name(catalog.names[i])) short_hits += d.hits[i];
  }
  const int32_t main_total = d.hit_total - short_hits;
  int32_t main_choice = -1, short_choice = -1;
  if (main_total > 0) {
    float best = 0;
    for (int32_t i = 0; i < file_count; ++i) {
      if (DictionaryCatalog::is_short_name(catalog.names[i])) continue;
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
      if (!DictionaryCatalog::is_short_name(catalog.names[i])) continue;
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
    if (hits < total / (scale * 82) || hits < 10 || (main_choice >= 0 && d.hits[main_choice] >= hits)) {
      short_choice = -1;
    }
  }
  main_dictionary_index = main_choice;
  short_dictionary_index = short_choice;
  d.main_stem_length = main_choice >= 0 ? static_cast<int32_t>(catalog.names[main_choice].size()) - 8 : 0;
  d.short_stem_length = short_choice >= 0 ? static_cast<int32_t>(catalog.names[short_choice].size()) - 14 : 0;
  d.previous_short = short_choice;
  d.chosen_hits = (main_choice >= 0 ? d.hits[main_choice] : 0) + (short_choice >= 0 ? d.hits[short_choice] : 0);

  // Options.
  if (sampler.non_text > total / 25) {
    wrt_options &= ~(kOptionPureText | kOptionWordSurroundingModeling | kOptionEolCoding);
    total *= 2;
  }
  if ((d.main_stem_length <= 0 && d.short_stem_length <= 0) || d.chosen_hits < total / (scale * 104) ||
      d.chosen_hits < 25) {
    wrt_options &= ~kOptionUseDictionary;
  }
  if (2 * sampler.other_punctuation > sampler.punctuation_after_letter) {
    wrt_options &= ~kOptionWordSurroundingModeling;
  }
  const int32_t inner = sampler.inner_breaks, other = sampler.other_breaks;
  if (inner > 0 && (wrt_options & kOptionEolCoding) && total / 158 < inner && inner < total / 10 &&
      other / inner <= 5 && sampler.single_space_lines > total / 53) {
    wrt_options |= kOptionLineStartSpace;
  } else if (inner > 0 && total / 158 <= inner && inner <= total / 10 && other / inner <= 3) {
    // EOL coding pays as it stands.
  } else {
    wrt_options &= ~kOptionEolCoding;
  }
  if (!(wrt_options & kOptionUseDictionary)) {
    wrt_options &= ~(kOptionCapitalConversion | kOptionWordSurroundingModeling);
    if (preprocessing_target == kWrtTarget && !(wrt_options & kOptionEolCoding)) wrt_options = 0;
  }
  // Records of a fixed length are better left to the record model.
  const int32_t mfd = sampler.most_frequent_distance;
  if (static_cast<int64_t>(mfd) * sampler.histogram[mfd] > 65536 && !(wrt_options & kOptionPureText)) {
    wrt_options &= ~kOptionUseDictionary;
  }
  if (preprocessing_target == kWrtTarget &&
      !(wrt_options & (kOptionUseDictionary | kOptionPureText | kOptionRecordInterleaving |
                       kOptionDnaQuarterByte))) {
    wrt_options = 0;
  }
  return static_cast<int32_t>(wrt_options);
}

}  // namespace tolvu
