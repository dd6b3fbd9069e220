#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What a scan of the dictionary directory leaves for text detection: the
// dictionary files found, a few hundred sample words of each, and the
// letters their charsets declare.
namespace tolvu {

inline constexpr int kMaxDictionaryFiles = 255;
// Sample entries of the file with list index d are numbered from d * 1500,
// so an entry number divided by 1500 names its file.
inline constexpr int32_t kEntriesPerFile = 1500;
inline constexpr int32_t kSamplesPerFile = 250;
inline constexpr std::string_view kShortPrefix = "wrt-short-";

struct DictionaryCatalog {
  // File names, lower-cased, in the order the directory search returns them.
  std::vector<std::string> names;
  // Sample word -> entry number; equal words from several files or rows
  // are all kept.
  std::multimap<std::string, int32_t, std::less<>> samples;
  // Every byte on a lower-case charset line of any listed file.
  bool letters[256] = {};

  static bool is_short_name(const std::string& name) { return name.compare(0, kShortPrefix.size(), kShortPrefix) == 0; }
};

// Detection's findings about the last file it sampled.
struct DetectionResult {
  int32_t byte_counts[256] = {};
  int32_t hits[kMaxDictionaryFiles] = {};
  int32_t hit_total = 0;
  int32_t previous_short = -1;
  int32_t main_stem_length = 0;
  int32_t short_stem_length = 0;
  int32_t chosen_hits = 0;
};

}  // namespace tolvu
