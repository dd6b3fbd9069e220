#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "codec/codec.h"
#include "filters/filter.h"

namespace tolvu {

// What detection found for one file: its filter type and the word
// transform's option word and dictionary choice as detection left them.
// The header order is a function of this alone.
struct FileType {
  FilterType type = FilterType::none;
  uint32_t wrt_options = 0;
  int32_t main_dictionary_index = 0;
  int32_t short_dictionary_index = 0;
};

// Detects the type of the named file. Text detection also prepares the
// codec's word transform for encoding that file (options, dictionaries), so
// the encoder must run after the detection of its own file. The option word
// and dictionary indices of a file that is not text are those the previous
// detection left: the header order has always read them so.
FileType detect_file_type(const char* name, Codec& codec);

// The same for content that is not the named file on its own (a piece of
// it): detection reads content, from its start, and name gives only the
// extension. Leaves content at its start.
FileType detect_file_type(const char* name, std::FILE* content, Codec& codec);

// The filter for a stream of the given type, coding through coder.
std::unique_ptr<Filter> create_filter(FilterType type, ArithmeticCoder& coder, Codec& codec);

// True when the name's extension (from its last '.') is one that text
// detection never sees.
bool is_excluded_extension(const char* name);

}  // namespace tolvu
