#pragma once

namespace tolvu::platform {

// Writes "name: reason" for the current errno to standard error.
void print_system_error(const char* name);

}  // namespace tolvu::platform
