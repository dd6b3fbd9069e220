#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Line-by-line reading of a dictionary file. A line ends at LF (a CR before
// it is just another byte below 0x20, so it never belongs to a word or a
// charset line).
namespace tolvu {

class DictionaryReader {
 public:
  explicit DictionaryReader(std::FILE* file) : file_(file) { line_.reserve(256); }

  // Reads the next line; false when the file has no more bytes. A line ended
  // by the end of the file instead of LF reports ended_by_newline() false.
  bool next_line();
  bool ended_by_newline() const { return ended_by_newline_; }
  const uint8_t* data() const { return line_.data(); }
  int length() const { return static_cast<int>(line_.size()); }
  // Length of the line's leading run of bytes above (or, with
  // keep_spaces, at or above) 0x20.
  int text_length(bool keep_spaces) const;

 private:
  std::FILE* file_;
  std::vector<uint8_t> line_;
  bool ended_by_newline_ = false;
};

// The leading decimal integer of a line (optional blanks and sign), 0 when
// there is none; saturated to the 32-bit range.
int32_t parse_leading_integer(const uint8_t* line, int length);

}  // namespace tolvu
