#pragma once
#include <cstdio>
#include <string>

namespace tolvu::platform {

// An anonymous read/write temporary file that disappears when closed, in
// temp_directory(), or null (errno set) when none can be created there.
std::FILE* create_temp_file();

// The same in directory (temp_directory() when empty), with the mode a new
// file gets (0666 less the umask) rather than 0600: for data that is stored
// as a file of its own, its permissions those of any file made here.
std::FILE* create_temp_file_in(const std::string& directory);

// Where temporary files are made: $TMPDIR when it is set and not empty,
// else /tmp. For messages: a failure there says which directory failed.
std::string temp_directory();

}  // namespace tolvu::platform
