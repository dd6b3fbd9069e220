/*
 * Stores dictionary words in one text buffer and finds them through a hash index that holds word
 * numbers. A load calls reset, prepare_text and prepare_numbers before the first add, as add
 * refuses words that do not fit the prepared tables. Numbers start at 1 because 0 marks an empty
 * slot. Candidates are compared by their text, so a hash collision cannot return the wrong word.
 */
#include "wrt/word_table.h"

#include <cstring>

namespace tolvu {

namespace {

constexpr int32_t kHashSize = 1 << kWordHashBits;

}  // namespace

void WordTable::reset() {
  text_.clear();
  offsets_.clear();
  lengths_.clear();
  next_offset_ = 0;
  count_ = 0;
  if (index_dirty_) {
    std::memset(index_.data(), 0, sizeof(int32_t) * static_cast<size_t>(kHashSize));
    index_dirty_ = false;
  }
}

void WordTable::prepare_text(int64_t file_bytes) {
  // A word of length L (at least 3) takes 4 + 4 * floor(L / 4) <= 2 * (L + 1)
  // bytes, so twice the file sizes always suffice.
  text_.assign(static_cast<size_t>(2 * file_bytes + 8), 0);
  next_offset_ = 0;
  if (index_.size() == 0) index_.resize(kHashSize);
}

void WordTable::prepare_numbers(int32_t max_words) {
  offsets_.assign(static_cast<size_t>(max_words) + 1, 0);
  lengths_.assign(static_cast<size_t>(max_words) + 1, 0);
}

int32_t WordTable::slot(uint32_t hash, int length, int probe) {
  static constexpr uint32_t kStep[3] = {0, 37, 1369};
  // The step grows with the length: a word of 5 bytes probes hash, hash + 185 and hash + 6845,
  // each wrapped to the index size.
  return static_cast<int32_t>((hash + kStep[probe] * static_cast<uint32_t>(length)) & (kHashSize - 1));
}

bool WordTable::matches(int32_t number, const uint8_t* word, int length) const {
  // Comparing lengths first stops a word from matching the beginning of a longer one.
  return lengths_[static_cast<size_t>(number)] == length &&
         std::memcmp(text_.data() + offsets_[static_cast<size_t>(number)], word, static_cast<size_t>(length)) == 0;
}

bool WordTable::add(const uint8_t* word, int length) {
  const size_t number = static_cast<size_t>(count_) + 1;
  if (length > kMaxDictionaryWordLength || number >= offsets_.size()) return false;
  if (next_offset_ + static_cast<size_t>(length) + 1 > text_.size()) return false;
  uint8_t* place = text_.data() + next_offset_;
  // The word is copied before it is known to be accepted; count_ and next_offset_ move only on
  // success, so a rejected word's place and number are reused.
  std::memcpy(place, word, static_cast<size_t>(length));
  offsets_[number] = static_cast<int32_t>(next_offset_);
  lengths_[number] = static_cast<uint8_t>(length);

  bool entered = false;
  if (length >= 3) {
    const uint32_t hash = word_hash(word, length);
    int32_t free_slot = -1;
    bool duplicate = false;
    for (int probe = 0; probe < 3; ++probe) {
      const int32_t s = slot(hash, length, probe);
      const int32_t held = index_[s];
      if (held == 0) {
        if (free_slot < 0) free_slot = s;
      } else if (matches(held, word, length)) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate && free_slot >= 0) {
      index_[free_slot] = static_cast<int32_t>(number);
      index_dirty_ = true;
      entered = true;
    }
  }
  if (entered) {
    count_ += 1;
    // Lengths 3 and 4 advance by 4 and 8 bytes, leaving one and four zero bytes after the word.
    next_offset_ += 4 + 4 * static_cast<size_t>(length / 4);
  } else {
    // Without this, a shorter successor would be followed by the tail of the rejected word instead
    // of zero bytes.
    std::memset(place, 0, static_cast<size_t>(length));  // the next word takes this place
  }
  return entered;
}

int32_t WordTable::find(const uint8_t* word, int length, uint32_t hash) const {
  // Before the first load index_ has no storage, so an empty table must answer without probing.
  if (count_ == 0 || length > kMaxDictionaryWordLength) return 0;
  for (int probe = 0; probe < 3; ++probe) {
    const int32_t held = index_[slot(hash, length, probe)];
    if (held != 0 && matches(held, word, length)) return held;
  }
  return 0;
}

}  // namespace tolvu
