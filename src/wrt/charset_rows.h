#pragma once
#include <cstdint>

// The letters a dictionary declares beyond ASCII: six rows, each an upper-
// and a lower-case line in which position j holds the two cases of one
// letter. Row 0 is the dictionary's own encoding, rows 1..4 other encodings
// of the same letters, row 5 a transliteration.
namespace tolvu {

inline constexpr int kCharsetRowCount = 6;
inline constexpr int kTransliterationRow = 5;

struct CharsetLine {
  uint8_t position[256];  // byte -> position from 1, 0 when not on the line
  uint8_t letter[256];    // position -> byte
  int32_t counter;        // 1 + number of letters
};

struct CharsetRow {
  CharsetLine lower;
  CharsetLine upper;
};

class CharsetRows {
 public:
  CharsetRows() { clear(); }

  void clear();
  void clear_lower();
  // Letters are the bytes before the first byte at or below 0x20; a line of
  // more than 255 letters keeps its first 255.
  static int letter_count(const uint8_t* line, int length);
  void set_lower(int row, const uint8_t* letters, int count) { set_line(rows[row].lower, letters, count); }
  void set_upper(int row, const uint8_t* letters, int count) { set_line(rows[row].upper, letters, count); }

  // c may be any int (the end mark included); only bytes are letters.
  bool is_lower(int row, int c) const { return is_byte(c) && rows[row].lower.position[c] != 0; }
  bool is_upper(int row, int c) const { return is_byte(c) && rows[row].upper.position[c] != 0; }
  int lower_length(int row) const { return rows[row].lower.counter - 1; }
  int upper_length(int row) const { return rows[row].upper.counter - 1; }

  // An upper-case letter of row 0 as its lower-case twin ('A'..'Z' are not
  // handled here); any other c unchanged.
  int row0_to_lower(int c) const { return translate(rows[0].upper, rows[0].lower, c); }
  int row0_to_upper(int c) const { return translate(rows[0].lower, rows[0].upper, c); }
  // The same letter in another row (lower to lower, upper to upper); a byte
  // that is no letter of the source row is unchanged.
  int lower_between(int from_row, int to_row, int c) const {
    return translate(rows[from_row].lower, rows[to_row].lower, c);
  }
  int upper_between(int from_row, int to_row, int c) const {
    return translate(rows[from_row].upper, rows[to_row].upper, c);
  }
  int lower_to_upper(int row, int c) const { return translate(rows[row].lower, rows[row].upper, c); }

  CharsetRow rows[kCharsetRowCount];

 private:
  static bool is_byte(int c) { return static_cast<unsigned>(c) < 256u; }
  static void set_line(CharsetLine& line, const uint8_t* letters, int count);
  // A position with no letter on the target line leaves c as it is, so a
  // dictionary with lines of unequal length cannot turn a letter into 0.
  static int translate(const CharsetLine& from, const CharsetLine& to, int c) {
    if (!is_byte(c)) return c;
    const int position = from.position[c];
    if (position == 0 || to.letter[position] == 0) return c;
    return to.letter[position];
  }
};

}  // namespace tolvu
