#pragma once
// The dictionaries shipped in TextFilter/, built into the program, so that a
// copy of it without that folder still extracts the text of any archive
// they wrote. A shipped dictionary never changes (a better one gets a new
// name), so the name an archive records identifies the built-in copy.
#include <cstdio>
#include <string_view>
#include <vector>

namespace tolvu {

struct BuiltinDictionary {
  std::string_view name;   // the file name, as in TextFilter/
  std::string_view bytes;  // the whole file
};

// Every built-in dictionary, in the order of their names.
const std::vector<BuiltinDictionary>& builtin_dictionaries();

// The built-in dictionary of that file name (matched without regard to
// ASCII case, as the directory lookup does); null when there is none.
const BuiltinDictionary* find_builtin_dictionary(std::string_view name);

// The built-in copy of the dictionary a path names (its last component),
// open for reading; null (errno set) when there is none.
std::FILE* open_builtin_dictionary(std::string_view path);

}  // namespace tolvu
