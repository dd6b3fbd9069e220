#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/directory_walk.h"
#include "tolvu/archive.h"

namespace tolvu {

// One file to store: where it is read, and the name the header gives it.
struct InputFile {
  std::string path;
  std::string stored;
};

// Something besides a regular file that the names reach: a directory
// (named, or met in a walk), a symbolic link or a FIFO.
struct FoundEntry {
  std::string name;  // as given or found, relative to the directory
  platform::NodeType type = platform::NodeType::directory;
};

// The same with the name it is stored under.
struct InputEntry {
  std::string path;
  std::string stored;
  platform::NodeType type = platform::NodeType::directory;
};

// The names to store for the names given (relative to directory): each
// directory replaced by the files found walking it (sorted; a symbolic
// link is never followed), a name matching one of the exclude patterns
// dropped (fnmatch on the whole name and on each of its components; a
// directory that matches is not walked), and every file taken once however
// often it is named or reached (a name given twice, a directory and a file
// in it both named). Directories, links and FIFOs go to entries, when
// given, in the same way (else they are passed over; a link or FIFO
// named goes to the names, whose reader refuses it). A name that does not
// exist, whatever the walk cannot take and the file archive (when set: the
// archive being written) are reported as left out (left_out set). events
// may be null: nothing is said then.
std::vector<std::string> expand_names(const std::vector<std::string>& names, const std::string& directory,
                                      const std::vector<std::string>& exclude, const FileIdentity& archive,
                                      ArchiveEvents* events, bool& left_out,
                                      std::vector<FoundEntry>* entries = nullptr);

// The files to store for the names given, as expand_names finds them, a
// leading "/" or "../" taken off stored names (one line says
// so), and a name the header cannot carry or extraction would refuse left
// out with a message (left_out set). entries, when given, receives the
// entries under the same rules (a directory whose name is left with
// nothing, "." say, is the place extraction writes to: not an entry).
// events may be null.
std::vector<InputFile> expand_inputs(const std::vector<std::string>& names, const std::string& directory,
                                     const std::vector<std::string>& exclude, const FileIdentity& archive,
                                     ArchiveEvents* events, bool& left_out, std::vector<InputEntry>* entries = nullptr);

// The size of a regular file; -1 when it cannot be opened or is not a
// regular file (errno EINVAL for the latter).
int64_t regular_file_size(const std::string& path);

// The problem of an input that could not be opened to be coded, errno as
// platform::open_regular_file left it: what is there now when it is no
// longer a regular file (replaced since the files were found), else the
// failing call's reason.
Problem input_open_problem(const std::string& stored, const std::string& path);

}  // namespace tolvu
