/*
 * Builds and parses the text lines of an archive header: a program line ending in a level digit,
 * then size, tab and name. Both readers go through split_line, which strips the line ending the
 * parsers expect to be gone.
 */
#include "archive/format.h"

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
  // The matched prefix guarantees a last character; a bare "tolvu -" yields '-', no digit, so
  // level becomes 4.
  const int digit = line.c_str()[std::strlen(line.c_str()) - 1] - '0';
  level = (digit >= 0 && digit <= 9) ? digit : 4;
  return true;
}

std::string header_line(int32_t size, const std::string& name) {
  return std::to_string(size) + "\t" + name + "\r\n";
}

int32_t order_key(const FileType& type) {
  // Unsigned arithmetic wraps instead of overflowing; one step of type weighs as much as eight of
  // main_dictionary_index.
  const uint32_t key = 0x3FFF7800u - 0x40000u * static_cast<uint32_t>(type.type) - type.wrt_options -
                       0x8000u * static_cast<uint32_t>(type.main_dictionary_index) -
                       0x800u * static_cast<uint32_t>(type.short_dictionary_index);
  return static_cast<int32_t>(key);
}

namespace {

// The line rules over any byte source; get returns EOF at the end.
template <typename Get>
bool split_line(Get get, std::string& line) {
  line.clear();
  for (;;) {
    const int c = get();
    // A partial line stays in line although false is returned.
    if (c == EOF || c == kEndOfHeader) return false;
    if (c == '\n') break;
    if (line.size() >= kLineLimit) break;  // this byte is lost, even a CR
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
        // Without the cast, byte 0xFF could turn into -1 and pass for EOF.
        return static_cast<unsigned char>(bytes_[position_++]);
      },
      line);
}

bool read_line(std::FILE* file, std::string& line, std::string* raw) {
  return split_line(
      [file, raw] {
        const int c = std::getc(file);
        // Appends even the CRs and terminators that line omits.
        if (raw && c != EOF) *raw += static_cast<char>(c);
        return c;
      },
      line);
}

HeaderEntry parse_header_line(const std::string& line) {
  HeaderEntry entry;
  entry.size = static_cast<int32_t>(std::strtol(line.c_str(), nullptr, 10));
  const size_t tab = line.find('\t');
  // Going through c_str() cuts the name at its first NUL.
  if (tab != std::string::npos) entry.name = line.c_str() + tab + 1;
  return entry;
}

}  // namespace tolvu::format
