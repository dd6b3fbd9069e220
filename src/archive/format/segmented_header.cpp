#include "archive/format/segmented_header.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace tolvu::segmented {

namespace {
constexpr const char kPrefix[] = "tolvu segments -";
}

std::string first_line(int level) { return std::string(kPrefix) + static_cast<char>('0' + level) + "\r\n"; }

bool parse_first_line(const std::string& line, int& level) {
  const size_t prefix = sizeof kPrefix - 1;
  if (line.size() != prefix + 1 || line.compare(0, prefix, kPrefix) != 0) return false;
  const int digit = line[prefix] - '0';
  if (digit < 0 || digit > 9) return false;
  level = digit;
  return true;
}

std::string header_line(int64_t size, const std::string& name) { return std::to_string(size) + "\t" + name + "\r\n"; }

HeaderLine parse_header_line(const std::string& line) {
  HeaderLine entry;
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || tab == 0 || tab > 19) return entry;
  // 19 digits reach past 2^63 - 1: counted unsigned, then refused there.
  uint64_t size = 0;
  for (size_t i = 0; i < tab; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return entry;
    size = size * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  if (size > static_cast<uint64_t>(INT64_MAX)) return entry;
  entry.size = static_cast<int64_t>(size);
  entry.name = line.substr(tab + 1);
  return entry;
}

}  // namespace tolvu::segmented
