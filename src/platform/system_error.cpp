/*
 * Turns errno into message text.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace tolvu::platform {

std::string system_error_text(const char* name) {
  // Read first, since building the string could change errno.
  const int code = errno;
  return std::string(name) + ": " + (code ? std::strerror(code) : "unknown error");
}

}  // namespace tolvu::platform
