/*
 * Picks the filter a file is coded through, from its leading bytes or else from a text scan by the
 * codec's word transform, and builds that filter. Detection works on the codec's own
 * WordTransform, which the text filter is later built on, so the two steps are tied by that shared
 * state.
 */
#include "codec/file_type.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "filters/default_filter.h"
#include "filters/exe_filter.h"
#include "filters/executable_format.h"
#include "platform/directory_search.h"
#include "platform/output_file.h"
#include "wrt/word_transform_filter.h"

namespace tolvu {

namespace {

// Entries are lower case and keep their dot, because they are compared whole with the lowered
// extension.
const char* const kExcludedExtensions[] = {".dbf", ".mdb", ".tar", ".c",   ".cpp", ".h",
                                           ".hpp", ".ps",  ".hlp", ".ini", ".inf"};

// Reads content from its start; name gives the extension only.
FilterType detect_type(const char* name, std::FILE* file, WordTransform& wrt) {
  FilterType type = FilterType::none;
  const int first = std::getc(file);
  // The second byte is read only after an 'M', so the executable check can start with the file one
  // or two bytes in.
  if ((first == 'M' && std::getc(file) == 'Z') || file_is_x86_elf_or_mach_o(file)) {
    type = FilterType::x86;
  } else if (!is_excluded_extension(name)) {
    wrt.set_options();
    wrt.scan_dictionaries_once();
    if (wrt.detect_text(file, 10240, 5) > 0) {
      type = (wrt.wrt_options() & kOptionPureText) ? FilterType::text : FilterType::binary_text;
    }
  }
  return type;
}

// Call this after detection, since it copies whatever the word transform holds at that moment.
FileType found_type(FilterType type, const WordTransform& wrt) {
  FileType found;
  found.type = type;
  found.wrt_options = wrt.wrt_options();
  found.main_dictionary_index = wrt.main_dictionary_index();
  found.short_dictionary_index = wrt.short_dictionary_index();
  return found;
}

}  // namespace

bool is_excluded_extension(const char* name) {
  // The search covers the whole path: "a.tar.gz" gives ".gz" and is not excluded, and "src.c/data"
  // gives ".c/data", which matches nothing.
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  const std::string extension = platform::ascii_lower(dot);
  for (const char* excluded : kExcludedExtensions) {
    if (extension == excluded) return true;
  }
  return false;
}

FileType detect_file_type(const char* name, Codec& codec) {
  WordTransform& wrt = codec.word_transform();
  // A FIFO or device would block or never end: only regular files are looked at.
  std::FILE* file = platform::open_regular_file(name);
  FilterType type = FilterType::none;
  // A file that can't be opened keeps type none, which create_filter turns into DefaultFilter.
  if (file) {
    type = detect_type(name, file, wrt);
    std::fclose(file);
  }
  return found_type(type, wrt);
}

FileType detect_file_type(const char* name, std::FILE* content, Codec& codec) {
  WordTransform& wrt = codec.word_transform();
  std::rewind(content);
  const FilterType type = detect_type(name, content, wrt);
  std::rewind(content);
  return found_type(type, wrt);
}

std::unique_ptr<Filter> create_filter(FilterType type, ArithmeticCoder& coder, Codec& codec) {
  switch (type) {
    case FilterType::x86: return std::make_unique<ExeFilter>(&coder);
    case FilterType::binary_text:
    case FilterType::text: {
      auto filter = std::make_unique<WordTransformFilter>(&coder, codec.word_transform(), codec.report());
      // The word transform outlives each filter, so its decoding state is reset for every new
      // stream.
      codec.word_transform().reset_decoding_state();
      return filter;
    }
    default: return std::make_unique<DefaultFilter>(&coder);
  }
}

}  // namespace tolvu
