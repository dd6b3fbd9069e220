#pragma once
#include <string>
#include <vector>

#include "archive/run/run_totals.h"
#include "tolvu/archive.h"

namespace tolvu {

// Adds a version of the named files to the archive at path (see
// update_archive), reporting to totals, which it finishes when the version
// is written or nothing changed.
void update_archive_file(const std::string& path, const std::vector<std::string>& names, const CompressOptions& options,
                         RunTotals& totals);

}  // namespace tolvu
