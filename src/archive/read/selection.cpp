/*
 * Decides whether a stored name is selected by exact name, by a directory above it or by glob, and
 * marks each selection entry that matched.
 */
#include "archive/read/selection.h"

#include <fnmatch.h>

namespace tolvu {

namespace {

bool has_wildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

// The name or one of the directories above it, as a glob matches: '*'
// crosses '/', as tar's --wildcards does.
bool glob_selects(const std::string& pattern, const std::string& name) {
  if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    if (fnmatch(pattern.c_str(), name.substr(0, slash).c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace

bool name_selected(const std::string& name, const std::vector<std::string>& selection, std::vector<bool>& matched) {
  if (selection.empty()) return true;
  bool any = false;
  // Runs on after a match, so that overlapping entries are all marked; matched needs a slot for
  // each.
  for (size_t i = 0; i < selection.size(); ++i) {
    std::string want = selection[i];
    while (want.size() > 1 && want.back() == '/') want.pop_back();
    // "src" selects "src/a.c" but not "srcs/a.c".
    const bool selects = name == want ||
                         (name.size() > want.size() && name.compare(0, want.size(), want) == 0 &&
                          name[want.size()] == '/') ||
                         (has_wildcard(want) && glob_selects(want, name));
    if (selects) {
      matched[i] = true;
      any = true;
    }
  }
  return any;
}

}  // namespace tolvu
