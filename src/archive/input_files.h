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

// The names to store for the names given (relative to directory): each
// directory replaced by the files found walking it (sorted; links inside
// the tree followed), a name matching one of the exclude patterns dropped
// (fnmatch on the whole name and on each of its components; a directory
// that matches is not walked), and a file met both by a walk and otherwise
// taken once; a name given twice stays twice. A name that does not exist,
// whatever the walk cannot take and the file archive (when set: the archive
// being written) are reported as left out (left_out set). events may be
// null: nothing is said then.
std::vector<std::string> expand_names(const std::vector<std::string>& names, const std::string& directory,
                                      const std::vector<std::string>& exclude, const FileIdentity& archive,
                                      ArchiveEvents* events, bool& left_out);

// The files to store for the names given, as expand_names finds them, a
// leading "/" or "../" taken off stored names (one line says
// so), and a name the header cannot carry or extraction would refuse left
// out with a message (left_out set). events may be null.
std::vector<InputFile> expand_inputs(const std::vector<std::string>& names, const std::string& directory,
                                     const std::vector<std::string>& exclude, const FileIdentity& archive,
                                     ArchiveEvents* events, bool& left_out);

// The size of a regular file; -1 when it cannot be opened or is not a
// regular file (errno EINVAL for the latter).
int64_t regular_file_size(const std::string& path);

}  // namespace tolvu
