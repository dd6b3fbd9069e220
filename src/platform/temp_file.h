#pragma once
#include <cstdio>

namespace tolvu::platform {

// An anonymous read/write temporary file that disappears when closed, or
// null (errno set) when none can be created.
std::FILE* create_temp_file();

}  // namespace tolvu::platform
