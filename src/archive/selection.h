#pragma once
#include <string>
#include <vector>

namespace tolvu {

// True when the stored name is selected: no selection, the name itself, a
// name below a selected directory, or a name (or a directory above it) that
// a selection entry holding *, ? or [...] matches as a glob ('*' crossing
// '/'); marks in matched each selection entry that matches.
bool name_selected(const std::string& name, const std::vector<std::string>& selection, std::vector<bool>& matched);

}  // namespace tolvu
