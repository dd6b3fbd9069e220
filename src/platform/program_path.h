#pragma once
#include <string>

namespace tolvu::platform {

// Full path of the running program with symbolic links resolved, or an empty
// string when the system cannot tell.
std::string program_path();

// The directory part of a path including its trailing separator; the whole
// path when it holds no separator.
std::string directory_of(const std::string& path);

}  // namespace tolvu::platform
