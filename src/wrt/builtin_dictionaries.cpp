#include "wrt/builtin_dictionaries.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

// The bytes come in through the assembler's .incbin, from the files the
// build lists in wrt/builtin_dictionary_list.inc: no generated array to
// compile, no tool beyond the compiler's own assembler. Each file is
// followed by a label for its end.
#define TOLVU_BUILTIN_DICTIONARY(id, name, path)       \
  asm(".pushsection .rodata\n"                         \
      ".balign 16\n"                                   \
      ".globl tolvu_builtin_dictionary_" #id "\n"      \
      ".hidden tolvu_builtin_dictionary_" #id "\n"     \
      "tolvu_builtin_dictionary_" #id ":\n"            \
      ".incbin \"" path "\"\n"                         \
      ".globl tolvu_builtin_dictionary_end_" #id "\n"  \
      ".hidden tolvu_builtin_dictionary_end_" #id "\n" \
      "tolvu_builtin_dictionary_end_" #id ":\n"        \
      ".popsection\n");
#include "wrt/builtin_dictionary_list.inc"
#undef TOLVU_BUILTIN_DICTIONARY

#define TOLVU_BUILTIN_DICTIONARY(id, name, path)                                               \
  extern "C" __attribute__((visibility("hidden"))) const char tolvu_builtin_dictionary_##id[]; \
  extern "C" __attribute__((visibility("hidden"))) const char tolvu_builtin_dictionary_end_##id[];
#include "wrt/builtin_dictionary_list.inc"
#undef TOLVU_BUILTIN_DICTIONARY

namespace tolvu {

namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly. Equal sizes are settled
// first, so one index serves both.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

const std::vector<BuiltinDictionary>& builtin_dictionaries() {
  // Built once from constant data and never changed after.
  static const std::vector<BuiltinDictionary> dictionaries = {
#define TOLVU_BUILTIN_DICTIONARY(id, name, path)         \
  {name, std::string_view(tolvu_builtin_dictionary_##id, \
                          static_cast<size_t>(tolvu_builtin_dictionary_end_##id - tolvu_builtin_dictionary_##id))},
#include "wrt/builtin_dictionary_list.inc"
#undef TOLVU_BUILTIN_DICTIONARY
  };
  return dictionaries;
}

// The result points into the shared table, so the caller must not free it.
const BuiltinDictionary* find_builtin_dictionary(std::string_view name) {
  for (const BuiltinDictionary& dictionary : builtin_dictionaries()) {
    if (equal_ignoring_case(dictionary.name, name)) return &dictionary;
  }
  return nullptr;
}

// The caller closes the stream with fclose. It reads from the embedded bytes, whose length is
// passed along because no terminating zero follows them.
std::FILE* open_builtin_dictionary(std::string_view path) {
  // Only what follows the last slash counts: a/b/c.dic looks for c.dic, and a path without a slash
  // is used whole.
  const size_t slash = path.find_last_of('/');
  const BuiltinDictionary* dictionary =
      find_builtin_dictionary(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // An empty file counts as missing, so fmemopen is never given a buffer of size 0.
  if (!dictionary || dictionary->bytes.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // Opened for reading only: the buffer is never written.
  return fmemopen(const_cast<char*>(dictionary->bytes.data()), dictionary->bytes.size(), "r");
}

}  // namespace tolvu
