/*
 * Matches a stored name against entries by exact text or as a path below one.
 */
#include "archive/selection.h"

namespace tolvu {

bool name_selected(const std::string& name, const std::vector<std::string>& selection, std::vector<bool>& matched) {
  if (selection.empty()) return true;
  bool any = false;
  for (size_t i = 0; i < selection.size(); ++i) {
    std::string want = selection[i];
    while (want.size() > 1 && want.back() == '/') want.pop_back();
    // The slash test lets "src" take "src/a.c" but not "srcs".
    if (name == want || (name.size() > want.size() && name.compare(0, want.size(), want) == 0 &&
                         name[want.size()] == '/')) {
      matched[i] = true;
      any = true;
    }
  }
  return any;
}

}  // namespace tolvu
