#pragma once
#include <cstdint>

#include "wrt/charset_rows.h"

// Which bytes may form dictionary codewords and how word numbers map onto
// them. The usable bytes, numbered in increasing value, fall into four
// classes; a codeword is one class-1 byte, or a class-2, -3 or -4 lead byte
// followed by one byte of each lower class down to class 1:
//
//   k < s1                 byte(k)
//   k < s1 + m2            byte(s1 + k'/s1) byte(k' % s1)                 k' = k - s1
//   k < s1 + m2 + m3       lead of class 3, then as for class 2 within m2
//   otherwise              lead of class 4, then as for class 3 within m3
//
// with m2 = s1 * s2 and m3 = m2 * s3 (k is the word number minus 1).
namespace tolvu {

class CodewordLayout {
 public:
  // Rebuilds the layout from the options, the charset row that matches the
  // text and the dictionary's expected word count (which only matters when
  // a class would have fewer than 4 bytes).
  void build(uint32_t options, int charset_row, const CharsetRows& charsets, int32_t expected_words);

  // Writes the codeword of value k (0 <= k < max_words) to out; returns its
  // length 1..4.
  int write(int32_t k, uint8_t out[4]) const;

  // Class 1..4 of a usable byte's index.
  int class_of_index(int index) const {
    if (index < s1) return 1;
    if (index < s1 + s2) return 2;
    if (index < s1 + s2 + s3) return 3;
    return 4;
  }
  // What a codeword byte of this index adds to the value (for class 1 the
  // index itself; for the higher classes its digit times the class weight).
  int32_t contribution(int index) const;
  // Start of the value range of codewords of this many bytes (1..4).
  int32_t range_start(int length) const;
  // Index of a codeword byte; a byte that is not usable counts as index 0.
  int index_of(int c) const { return (static_cast<unsigned>(c) < 256u && usable[c]) ? index_of_byte[c] : 0; }

  bool usable[256] = {};
  bool escape_table[256] = {};
  uint8_t index_of_byte[256] = {};
  uint8_t byte_of_index[256] = {};
  int32_t usable_count = 0;
  int32_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  int32_t m2 = 0, m3 = 0;
  int32_t max_words = 0;
};

}  // namespace tolvu
