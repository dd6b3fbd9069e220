/*
 * Fills and empties the two-way letter tables. A line is cleared before it is filled, so letters
 * of an earlier dictionary do not linger.
 */
#include "wrt/charset_rows.h"

#include <cstring>

namespace tolvu {

namespace {

void clear_line(CharsetLine& line) {
  std::memset(line.position, 0, sizeof line.position);
  std::memset(line.letter, 0, sizeof line.letter);
  line.counter = 1;
}

}  // namespace

void CharsetRows::clear() {
  for (auto& row : rows) {
    clear_line(row.lower);
    clear_line(row.upper);
  }
}

void CharsetRows::clear_lower() {
  for (auto& row : rows) clear_line(row.lower);
}

int CharsetRows::letter_count(const uint8_t* line, int length) {
  int n = 0;
  while (n < length && line[n] > 0x20) ++n;
  return n > 255 ? 255 : n;
}

void CharsetRows::set_line(CharsetLine& line, const uint8_t* letters, int count) {
  clear_line(line);
  for (int j = 1; j <= count; ++j) {
    const uint8_t c = letters[j - 1];
    // Positions are stored in a byte, so count must not exceed 255. A letter listed twice keeps
    // its last position.
    line.position[c] = static_cast<uint8_t>(j);
    line.letter[j] = c;
  }
  line.counter = 1 + count;
}

}  // namespace tolvu
