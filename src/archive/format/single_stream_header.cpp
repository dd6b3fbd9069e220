/*
 * Writes and reads the text header of the one-stream form. Reading takes two steps: split_line,
 * fed from memory by LineReader or from a stream by read_line, cuts the bytes into lines without
 * CR LF, and the parse functions then take those lines apart.
 */
#include "archive/format/single_stream_header.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tolvu::format {

std::string first_line(char level_character) {
  std::string line = kProgramName;
  line += " -";
  line += level_character;
  line += "\r\n";
  return line;
}

bool parse_first_line(const std::string& line, int& level) {
  if (std::strncmp(line.c_str(), "tolvu -", 7) != 0) return false;
  // The matched prefix makes the length at least 7, so the index is valid; a bare "tolvu -" ends
  // in '-' and gives 4.
  const int digit = line.c_str()[std::strlen(line.c_str()) - 1] - '0';
  level = (digit >= 0 && digit <= 9) ? digit : 4;
  return true;
}

std::string header_line(int32_t size, const std::string& name) { return std::to_string(size) + "\t" + name + "\r\n"; }

int32_t order_key(const FileType& type) {
  // Subtracting makes larger fields sort first in ascending order: with the rest zero, type 4
  // gives 0x3FEF7800, type 3 0x3FF37800.
  const uint32_t key = 0x3FFF7800u - 0x40000u * static_cast<uint32_t>(type.type) - type.wrt_options -
                       0x8000u * static_cast<uint32_t>(type.main_dictionary_index) -
                       0x800u * static_cast<uint32_t>(type.short_dictionary_index);
  return static_cast<int32_t>(key);
}

namespace {

// The line rules over any byte source; get returns EOF at the end.
template <typename Get>
bool split_line(Get get, std::string& line, bool* overlong = nullptr) {
  line.clear();
  for (;;) {
    const int c = get();
    if (c == EOF || c == kEndOfHeader) return false;
    if (c == '\n') break;
    // Tested after LF but before CR: 511 bytes and LF end normally, while 511 bytes and CR LF lose
    // the CR and leave the LF to read as an empty line.
    if (line.size() >= kLineLimit) {  // this byte is lost, even a CR
      if (overlong) *overlong = true;
      break;
    }
    if (c == '\r') continue;
    line += static_cast<char>(c);
  }
  return true;
}

}  // namespace

bool LineReader::next(std::string& line) {
  return split_line(
      [this]() -> int {
        if (position_ >= bytes_.size()) return EOF;
        // Unsigned, so that a 0xFF byte arrives as 255 and not as EOF.
        return static_cast<unsigned char>(bytes_[position_++]);
      },
      line, &overlong_);
}

bool read_line(std::FILE* file, std::string& line, std::string* raw) {
  return split_line(
      [file, raw] {
        const int c = std::getc(file);
        if (raw && c != EOF) *raw += static_cast<char>(c);
        return c;
      },
      line);
}

HeaderLine parse_header_line(const std::string& line) {
  HeaderLine entry;
  entry.size = static_cast<int32_t>(std::strtol(line.c_str(), nullptr, 10));
  const size_t tab = line.find('\t');
  // Going through c_str ends the name at its first NUL.
  if (tab != std::string::npos) entry.name = line.c_str() + tab + 1;
  return entry;
}

bool parse_header_line_strictly(const std::string& line, HeaderLine& entry) {
  size_t at = line.size() > 0 && line[0] == '-' ? 1 : 0;
  const size_t digits_start = at;
  int64_t value = 0;
  // Ten digits cannot overflow 64 bits; an eleventh fails the TAB test below.
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits_start < 10) {
    value = value * 10 + (line[at] - '0');
    ++at;
  }
  if (at == digits_start || at >= line.size() || line[at] != '\t') return false;
  if (digits_start == 1) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  entry.size = static_cast<int32_t>(value);
  entry.name = line.substr(at + 1);
  // entry is already overwritten when a NUL makes this false.
  return entry.name.find('\0') == std::string::npos;
}

}  // namespace tolvu::format
