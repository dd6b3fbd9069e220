/*
 * Writes the header's text lines and reads them back, each writer paired with a parser that
 * expects the CR LF already removed, and both first-line forms sharing one parser that differs
 * only by prefix.
 */
#include "archive/format/segmented_header.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvu::segmented {

namespace {
constexpr std::string_view kPrefix = "tolvu segments -";
constexpr std::string_view kCatalogPrefix = "tolvu catalog -";

// The exact length refuses anything after the digit, a leftover CR included; level is set only on
// success.
bool parse_line_of(std::string_view prefix, const std::string& line, int& level) {
  if (line.size() != prefix.size() + 1 || line.compare(0, prefix.size(), prefix) != 0) return false;
  const int digit = line[prefix.size()] - '0';
  if (digit < 0 || digit > 9) return false;
  level = digit;
  return true;
}

}  // namespace

// Level must be 0 to 9: 10 would give ':', which parse_line_of refuses.
std::string first_line(int level) { return std::string(kPrefix) + static_cast<char>('0' + level) + "\r\n"; }

bool parse_first_line(const std::string& line, int& level) { return parse_line_of(kPrefix, line, level); }

std::string catalog_first_line(int level) {
  return std::string(kCatalogPrefix) + static_cast<char>('0' + level) + "\r\n";
}

bool parse_catalog_first_line(const std::string& line, int& level) {
  return parse_line_of(kCatalogPrefix, line, level);
}

std::string header_line(int64_t size, const std::string& name) { return std::to_string(size) + "\t" + name + "\r\n"; }

HeaderLine parse_header_line(const std::string& line) {
  HeaderLine entry;
  const size_t tab = line.find('\t');
  // The tab's position is the digit count; nineteen nines still fit uint64_t, so the sum cannot
  // wrap.
  if (tab == std::string::npos || tab == 0 || tab > 19) return entry;
  // 19 digits reach past 2^63 - 1: counted unsigned, then refused there.
  uint64_t size = 0;
  for (size_t i = 0; i < tab; ++i) {
    // Signs and spaces fail here too, leaving size at -1.
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return entry;
    size = size * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  if (size > static_cast<uint64_t>(INT64_MAX)) return entry;
  entry.size = static_cast<int64_t>(size);
  // Only the first tab splits, so later tabs stay in the name.
  entry.name = line.substr(tab + 1);
  return entry;
}

}  // namespace tolvu::segmented
