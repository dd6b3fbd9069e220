#pragma once
#include <cstdio>
#include <string>

namespace tolvu::platform {

// An anonymous read/write temporary file that disappears when closed, in
// temp_directory(), or null (errno set) when none can be created there.
std::FILE* create_temp_file();

// Where temporary files are made: $TMPDIR when it is set and not empty,
// else /tmp. For messages: a failure there says which directory failed.
std::string temp_directory();

}  // namespace tolvu::platform
