/*
 * Splits a dictionary file into lines, measures the text at the start of a line and parses leading
 * numbers. The accessors describe the line last read by next_line, which the next call overwrites.
 */
#include "wrt/dictionary_reader.h"

#include "platform/file_io.h"

namespace tolvu {

bool DictionaryReader::next_line() {
  line_.clear();
  ended_by_newline_ = false;
  int c = platform::read_byte(file_);
  if (c == EOF) return false;
  while (c != EOF) {
    if (c == '\n') {
      ended_by_newline_ = true;
      break;
    }
    line_.push_back(static_cast<uint8_t>(c));
    c = platform::read_byte(file_);
  }
  return true;
}

int DictionaryReader::text_length(bool keep_spaces) const {
  const uint8_t limit = keep_spaces ? 0x20 : 0x21;
  int n = 0;
  while (n < length() && line_[n] >= limit) ++n;
  return n;
}

int32_t parse_leading_integer(const uint8_t* line, int length) {
  int i = 0;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < length && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  int64_t value = 0;
  while (i < length && line[i] >= '0' && line[i] <= '9') {
    value = value * 10 + (line[i++] - '0');
    // Held at 2147483648, one past INT32_MAX, so that further digits cannot overflow the int64 and
    // a negative number can still reach INT32_MIN.
    if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace tolvu
