#pragma once
#include <string>
#include <vector>

namespace tolvu::platform {

// True when name matches a wildcard pattern ('*' any run, '?' one character),
// comparing ASCII letters without regard to case.
bool wildcard_match(const std::string& pattern, const std::string& name);

// Names of the regular files in directory (given with or without a trailing
// separator) that match pattern, in ascending order of their lower-cased
// names so that the result never depends on the file system's order.
std::vector<std::string> find_files(const std::string& directory, const std::string& pattern);

// The path of the file in directory whose name equals name without regard to
// case (an exact match first); empty when there is none.
std::string find_file_ignoring_case(const std::string& directory, const std::string& name);

std::string ascii_lower(std::string text);

}  // namespace tolvu::platform
