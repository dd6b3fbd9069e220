#pragma once
// The header of the one-stream form, in one place: its first line, one
// header line per stored file, the end-of-header byte, the order of files
// in the header and the type byte that starts every file's coded bytes; and
// the line rules the segmented form's header shares (lengths, line reading).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "codec/file_type.h"

namespace tolvu::format {

inline constexpr const char* kProgramName = "tolvu";
inline constexpr int kEndOfHeader = 0x1A;
// A header line keeps at most this many bytes when read.
inline constexpr size_t kLineLimit = 511;
// A line longer than this (size, TAB and name) cannot be read back whole.
inline constexpr size_t kLongestReadableLine = 510;

// "tolvu -<level character>\r\n".
std::string first_line(char level_character);

// The level a first line names: its last character as a digit, 4 when that
// is not a digit. False when the line does not start "tolvu -".
bool parse_first_line(const std::string& line, int& level);

// "size\tname\r\n".
std::string header_line(int32_t size, const std::string& name);

// Orders the header: text first (type 4, then 3), then x86, then the rest;
// within a type, larger option words and dictionary indices first. Files
// with equal keys keep their input order.
int32_t order_key(const FileType& type);

// Splits header bytes into lines as every reader does: a line ends at LF,
// CR bytes are dropped, a line keeps at most kLineLimit bytes (the byte
// after them is lost), and the header ends at 0x1A or the end of the bytes.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}
  // False at 0x1A or the end, even if bytes were read.
  bool next(std::string& line);
  size_t position() const { return position_; }
  // True once a line was cut at the limit: the rest of it came as a line of
  // its own.
  bool overlong() const { return overlong_; }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
  bool overlong_ = false;
};

// The same over a stream, reading no further than the line's end; raw, when
// given, receives every byte read.
bool read_line(std::FILE* file, std::string& line, std::string* raw = nullptr);

// One file line of a header: its size (the decimal number at its start, as
// strtol reads it, wrapped to 32 bits) and the name after its TAB.
struct HeaderLine {
  int32_t size = 0;
  std::string name;
};
HeaderLine parse_header_line(const std::string& line);

// The same for a reader that trusts nothing: false unless the line is an
// optional '-', 1 to 10 decimal digits within the signed 32 bits, a TAB and
// the name.
bool parse_header_line_strictly(const std::string& line, HeaderLine& entry);

}  // namespace tolvu::format
