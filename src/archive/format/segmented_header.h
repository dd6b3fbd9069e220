#pragma once
// The plain-text header of a segmented archive: a first line that a reader
// of the one-stream format refuses, then one line per stored file with a
// 64-bit size, then the end-of-header byte.
#include <cstdint>
#include <string>

namespace tolvu::segmented {

// "tolvu segments -<level digit>\r\n". It does not begin "tolvu -", so a
// reader of one-stream archives says it is not one of its files.
std::string first_line(int level);

// True for the first line of a segmented archive (CR and LF already
// dropped); level is its last character as a digit.
bool parse_first_line(const std::string& line, int& level);

// "tolvu catalog -<level digit>\r\n": the first line, and the whole header
// (with the 0x1A after it), of a catalogued version, whose files the
// catalog at its end describes.
std::string catalog_first_line(int level);
bool parse_catalog_first_line(const std::string& line, int& level);

// "size\tname\r\n", the size in decimal with up to 19 digits.
std::string header_line(int64_t size, const std::string& name);

struct HeaderLine {
  int64_t size = -1;  // -1 when the line has no size a writer gives
  std::string name;
};
HeaderLine parse_header_line(const std::string& line);

}  // namespace tolvu::segmented
