/*
 * Chooses a file's filter type, builds the matching filter and derives the key for sorting files.
 * Detection leaves its result in g_stream.current_filter_type and in the shared word transform,
 * and both the construction and the key read it from there. The key therefore has to be taken
 * after detecting the file it is meant for and before detecting another.
 */
#include "filters/filter_factory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "coder/coding_state.h"
#include "filters/default_filter.h"
#include "filters/exe_filter.h"
#include "filters/executable_format.h"
#include "platform/directory_search.h"
#include "platform/program_path.h"
#include "wrt/text_filter.h"
#include "wrt/word_transform.h"

namespace tolvu {

namespace {

const char* const kExcludedExtensions[] = {".dbf", ".mdb", ".tar", ".c",   ".cpp", ".h",
                                           ".hpp", ".ps",  ".hlp", ".ini", ".inf"};

std::string dictionary_directory() {
  std::string path = platform::program_path();
  if (path.size() > 256) path.resize(256);
  return platform::directory_of(path) + "TextFilter/";
}

void detect_type(const char* name) {
  // Set first, so that a file that cannot be opened counts as unfiltered and does not inherit the
  // previous file's type.
  g_stream.current_filter_type = FilterType::none;
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return;
  const int first = std::getc(file);
  // Executables are tested before the extension, so an x86 program with an excluded extension
  // still gets the x86 filter.
  if ((first == 'M' && std::getc(file) == 'Z') || file_is_x86_elf_or_mach_o(file)) {
    g_stream.current_filter_type = FilterType::x86;
  } else if (!is_excluded_extension(name)) {
    WordTransform& wrt = word_transform();
    wrt.set_options();
    // Dictionaries are scanned for only while none are known, since detection runs once per named
    // file.
    if (!wrt.has_dictionaries()) wrt.scan_dictionaries(dictionary_directory(), "wrt-*.dic");
    if (wrt.detect_text(file, 10240, 5) > 0) {
      g_stream.current_filter_type = (wrt.wrt_options & 0x40) ? FilterType::text : FilterType::binary_text;
    }
  }
  std::fclose(file);
}

}  // namespace

bool is_excluded_extension(const char* name) {
  // Only the part from the last dot counts: "a.tar.gz" gives ".gz" and is not excluded, while
  // "A.CPP" is.
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  const std::string extension = platform::ascii_lower(dot);
  for (const char* excluded : kExcludedExtensions) {
    if (extension == excluded) return true;
  }
  return false;
}

std::unique_ptr<Filter> create_filter(const char* name, ArithmeticCoder* coder) {
  if (name) detect_type(name);
  if (!coder) return nullptr;
  switch (g_stream.current_filter_type) {
    case FilterType::x86:
      return std::make_unique<ExeFilter>(coder);
    case FilterType::binary_text:
    case FilterType::text: {
      auto filter = std::make_unique<TextFilter>(coder);
      // A plain pointer to an object that the returned unique_ptr owns, so it is valid only as
      // long as the caller keeps the filter.
      active_text_filter = filter.get();
      word_transform().reset_decoding_state();
      return filter;
    }
    default:
      return std::make_unique<DefaultFilter>(coder);
  }
}

int32_t file_order_key() {
  const WordTransform& wrt = word_transform();
  // A higher type gives a lower key: with options and indices at zero, type 4 gives 0x3FEF7800 and
  // type 3 gives 0x3FF37800.
  const uint32_t key = 0x3FFF7800u - 0x40000u * static_cast<uint32_t>(g_stream.current_filter_type) - wrt.wrt_options -
                       0x8000u * static_cast<uint32_t>(wrt.main_dictionary_index) -
                       0x800u * static_cast<uint32_t>(wrt.short_dictionary_index);
  return static_cast<int32_t>(key);
}

}  // namespace tolvu
