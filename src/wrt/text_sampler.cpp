/*
 * Reads stretches of a file and counts bytes, repeat distances, line breaks and dictionary sample
 * words for text detection. sample seeks and passes characters to process, which gathers letters
 * into a lower-cased word and looks it up once a non-letter ends it. The findings, the previous
 * character and an unfinished word carry over from one sample to the next.
 */
#include "wrt/text_sampler.h"

#include <string_view>

#include "platform/file_io.h"
#include "wrt/wrt_options.h"
#include "wrt/wrt_stream_bytes.h"

namespace tolvu {

using namespace wrt_bytes;

void TextSampler::sample(int64_t offset, int32_t budget) {
  std::fseek(file_, static_cast<long>(offset), SEEK_SET);
  position_ = offset;
  int c = read();
  while (c != EOF && budget > 0) {
    // The budget counts process calls, not bytes: a CR LF with a space after it costs one.
    budget -= 1;
    process(c);
  }
}

int TextSampler::read() {
  position_ += 1;
  return platform::read_byte(file_);
}

int TextSampler::lower(int c) const {
  if (c >= 'A' && c <= 'Z') return c + 32;
  return charsets_.row0_to_lower(c);
}

void TextSampler::look_up_word() {
  const std::string_view word(word_, static_cast<size_t>(word_length_));
  const auto [first, last] = catalog_.samples.equal_range(word);
  for (auto it = first; it != last; ++it) {
    // Entry 3007 belongs to list index 2. A word listed in several files scores for each of them.
    detection_.hits[it->second / kEntriesPerFile] += 1;
    detection_.hit_total += 1;
  }
}

// Processes c and leaves the next unprocessed character in it.
void TextSampler::process(int& c) {
  Findings& f = findings_;
  if (c > 0x7F) {
    f.high_byte_seen = true;
    if (options_ & kOptionUtf8Preprocessing) {
      bool folded = false;
      if (c == 0xC2 || c == 0xC3) {
        const int d = platform::read_byte(file_);  // not counted as a position
        if (d >= 0x80 && d <= 0xBF) {
          // C3 A9 becomes 3 * 64 + 41 = 0xE9, so the counts below see one character.
          c = (c - 0xC0) * 64 + (d - 0x80);
          folded = true;
        }
      }
      if (!folded) options_ &= ~kOptionUtf8Preprocessing;
    }
  }
  detection_.byte_counts[c] += 1;
  // A character equal to prev_ is passed over, so a run of blanks does not flood the histogram
  // with distances of 1.
  if (c != prev_) {
    const int64_t distance = position_ - last_position_[c];
    last_position_[c] = position_;
    // Samples can read on past the start of the next one, so a distance
    // can come out negative; only real repeat distances count.
    if (distance >= 0 && distance <= 1023) {
      const int d = static_cast<int>(distance);
      f.histogram[d] += 1;
      if (f.histogram[d] > f.histogram[f.most_frequent_distance]) f.most_frequent_distance = d;
    }
  }
  const bool letter = catalog_.letters[c] || is_ascii_letter(c);
  if ((c <= 0x1F || (c > 0x7F && !catalog_.letters[c])) && c != 9 && c != 10 && c != 13) f.non_text += 1;
  if (c == '<' || c == '>') f.angle += 1;

  if (letter) {
    c = lower(c);
    word_[word_length_++] = static_cast<char>(c);
    // Looking the word up and restarting at the limit keeps the next write inside word_.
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
      if (c != ' ') f.single_space_lines += 1;
    }
    // prev_ still holds the character before the break and c the first one after it. Lower-case
    // letters on both sides suggest a line wrapped inside a sentence.
    if (is_ascii_lower(lower(prev_)) && is_ascii_lower(lower(c))) {
      f.inner_breaks += 1;
    } else {
      f.other_breaks += 1;
    }
    prev_ = '\n';
  } else {
    if (c > 0x20) {
      if (is_ascii_letter(prev_)) {
        f.punctuation_after_letter += 1;
      } else {
        f.other_punctuation += 1;
      }
    }
    prev_ = c;
  }
  c = read();
}

}  // namespace tolvu
