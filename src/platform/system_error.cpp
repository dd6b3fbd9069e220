#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tolvu::platform {

void print_system_error(const char* name) {
  const int code = errno;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", name, code ? std::strerror(code) : "unknown error");
}

}  // namespace tolvu::platform
