#pragma once
#include <string>
#include <vector>

namespace tolvu {

// True when the stored name is selected: no selection, the name itself, or
// a name below a selected directory; marks in matched each selection entry
// that matches.
bool name_selected(const std::string& name, const std::vector<std::string>& selection, std::vector<bool>& matched);

}  // namespace tolvu
