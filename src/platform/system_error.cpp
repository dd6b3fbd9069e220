#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace tolvu::platform {

std::string system_error_text(const char* name) {
  const int code = errno;
  // Appended in steps: g++ 12 warns falsely (-Wrestrict) about a chain of
  // string + const char*.
  std::string text = name;
  text += ": ";
  text += code ? std::strerror(code) : "unknown error";
  return text;
}

int write_error(std::FILE* file) {
  if (errno) return errno;
  if (file) {
    std::clearerr(file);
    if (std::fflush(file) != 0 && errno) return errno;
  }
  return EIO;
}

}  // namespace tolvu::platform
