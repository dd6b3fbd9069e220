#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tolvu/archive.h"

namespace tolvu {

// One file to store: where it is read, and the name the header gives it.
struct InputFile {
  std::string path;
  std::string stored;
};

// The files to store for the names given: directories walked (sorted;
// links inside the tree followed, others skipped with a line), a leading
// "/" or "../" taken off stored names (one line says so), and a name the
// header cannot carry or extraction would refuse left out with a message
// (left_out set). events may be null: nothing is said then.
std::vector<InputFile> expand_inputs(const std::vector<std::string>& names, const std::string& directory,
                                     ArchiveEvents* events, bool& left_out);

// The size of a regular file; -1 when it cannot be opened or is not a
// regular file (errno EINVAL for the latter).
int64_t regular_file_size(const std::string& path);

}  // namespace tolvu
