/*
 * Lists and finds files by name without regard to ASCII case. find_files filters a directory's
 * entries through wildcard_match and sorts them; find_file_ignoring_case tries the exact path
 * first and scans that sorted list only when it fails. Nothing is kept between calls.
 */
#include "platform/directory_search.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tolvu::platform {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string with_separator(const std::string& directory) {
  if (directory.empty()) return "./";
  if (directory.back() == '/') return directory;
  return directory + "/";
}

}  // namespace

std::string ascii_lower(std::string text) {
  for (auto& c : text) c = fold(c);
  return text;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
  // Iterative matcher with one backtrack point: linear for patterns with '*'.
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      // Let the last '*' take one more character and retry: "*ab" against "aab" fails at the
      // second a, then matches from n = 1.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> find_files(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(with_separator(directory), error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    // A failed type query returns false, so such an entry is left out without ending the listing.
    if (!it->is_regular_file(type_error)) continue;
    auto name = it->path().filename().string();
    if (wildcard_match(pattern, name)) names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto la = ascii_lower(a), lb = ascii_lower(b);
    // Names equal but for case fall back to byte order, which keeps the result fixed: "README"
    // comes before "Readme".
    return la != lb ? la < lb : a < b;
  });
  return names;
}

std::string find_file_ignoring_case(const std::string& directory, const std::string& name) {
  const auto dir = with_separator(directory);
  std::error_code error;
  if (std::filesystem::is_regular_file(dir + name, error)) return dir + name;
  // When several names differ only in case, the first in sorted order wins.
  for (const auto& candidate : find_files(directory, "*")) {
    if (ascii_lower(candidate) == ascii_lower(name)) return dir + candidate;
  }
  return std::string();
}

}  // namespace tolvu::platform
