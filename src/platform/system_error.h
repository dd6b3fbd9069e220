#pragma once
#include <string>

namespace tolvu::platform {

// "name: reason" for the current errno.
std::string system_error_text(const char* name);

}  // namespace tolvu::platform
