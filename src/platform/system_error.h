#pragma once
#include <cstdio>
#include <string>

namespace tolvu::platform {

// "name: reason" for the current errno.
std::string system_error_text(const char* name);

// Why writes to file failed: errno when it still holds the reason, else
// that of its buffer written again (a write that failed keeps its bytes
// buffered, and meets the same full disk or size limit once more, while
// the errno of that first failure is long gone when the error flag is
// looked at); EIO when nothing says. For a file that is given up.
int write_error(std::FILE* file);

}  // namespace tolvu::platform
