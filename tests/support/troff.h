#pragma once
// A manual page's text as a reader sees it, for the tests that look for
// every option in it.
#include <string>

namespace tolvu::test_support {

// The page with troff's "\-" written as "-".
inline std::string troff_unescaped(const std::string& page) {
  std::string out;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
    out += page[i];
  }
  return out;
}

}  // namespace tolvu::test_support
