#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/aligned_array.h"

// The loaded dictionary words, numbered from 1 in load order, with a
// three-probe hash index over them. Word text is kept in a zero-filled
// buffer, each word on a 4-byte boundary followed by at least one zero byte.
namespace tolvu {

inline constexpr int kWordHashBits = 21;
inline constexpr int kMaxDictionaryWordLength = 255;

// h = h * 23 + c over the bytes, in wrapping 32-bit arithmetic.
inline uint32_t word_hash(const uint8_t* word, int length) {
  uint32_t h = 0;
  for (int i = 0; i < length; ++i) h = h * 23u + word[i];
  return h;
}

class WordTable {
 public:
  // Forgets every word and clears the hash index.
  void reset();
  // Room for the words of files of this many bytes in total.
  void prepare_text(int64_t file_bytes);
  // Number and length tables for word numbers 0..max_words.
  void prepare_numbers(int32_t max_words);

  // Offers the next dictionary word (at most 255 bytes) for number
  // count() + 1; true when it was entered. Words of fewer than three bytes,
  // duplicates and words whose three slots are all taken are not entered,
  // and the next word reuses the number.
  bool add(const uint8_t* word, int length);

  // The number of the word, 0 when it is not in the table.
  int32_t find(const uint8_t* word, int length) const { return find(word, length, word_hash(word, length)); }
  int32_t find(const uint8_t* word, int length, uint32_t hash) const;

  int32_t count() const { return count_; }
  const uint8_t* word(int32_t number) const { return text_.data() + offsets_[static_cast<size_t>(number)]; }
  int length(int32_t number) const { return lengths_[static_cast<size_t>(number)]; }

 private:
  static int32_t slot(uint32_t hash, int length, int probe);
  bool matches(int32_t number, const uint8_t* word, int length) const;

  std::vector<uint8_t> text_;
  std::vector<int32_t> offsets_;
  std::vector<uint8_t> lengths_;
  size_t next_offset_ = 0;
  int32_t count_ = 0;
  // Allocated by the first load and reused by every later one; it is only
  // cleared when a load has put something into it.
  AlignedArray<int32_t> index_;
  bool index_dirty_ = false;
};

}  // namespace tolvu
