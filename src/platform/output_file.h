#pragma once
#include <cstdio>
#include <string>

namespace tolvu::platform {

enum class CreateOutcome { created, unsafe, failed };

// True when a stored name may be created below the current directory: not
// empty, not absolute, no ".." component.
bool is_safe_relative_name(const std::string& name);

// A name as seen from the current directory: name itself when root is empty
// or name is absolute, else root/name.
std::string path_in(const std::string& root, const std::string& name);

// Creates a new file for writing under a safe relative name below root (the
// current directory when empty), making missing parent directories. Refuses
// (outcome unsafe) a name that is not safe or whose directories or final
// component are symbolic links leading outside root; on other failures
// returns null with errno set. The file is created exclusively: an existing
// file is never truncated, whoever made it.
std::FILE* create_output_file(const std::string& root, const std::string& name, CreateOutcome& outcome);

// What a stored name finds below root before anything is opened.
enum class Existing {
  absent,   // nothing there: the file can be created
  regular,  // a regular file inside root: it can be compared
  special,  // a directory, FIFO, device or socket: neither read nor written
  outside,  // it resolves (through a link) to a place outside root
};
Existing examine_stored_path(const std::string& root, const std::string& name);

// Opens a regular file for reading without blocking on a FIFO or device:
// anything else is refused (null, errno EINVAL for "not a regular file").
std::FILE* open_regular_file(const std::string& path);

}  // namespace tolvu::platform
