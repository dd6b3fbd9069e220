#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvu {

// The one process-wide word-replacing text transform engine.
class WordTransform {
 public:
  uint32_t wrt_options = 0;
  int32_t main_dictionary_index = 0;
  int32_t short_dictionary_index = 0;

  void set_options();
  bool has_dictionaries() const;
  void scan_dictionaries(const std::string& directory, const char* pattern);
  // > 0 when the open file looks like text; sets wrt_options and the
  // dictionary choices.
  int detect_text(std::FILE* file, int sample_length, int samples);
  // Called when a new TextFilter is created.
  void reset_decoding_state();
};

WordTransform& word_transform();

}  // namespace tolvu
