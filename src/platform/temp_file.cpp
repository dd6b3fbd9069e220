#include "platform/temp_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tolvu::platform {

std::FILE* create_temp_file() {
  // Segments and spooled archives can be as large as the archive, so the
  // user's TMPDIR is honoured (std::tmpfile always takes /tmp).
  const char* directory = std::getenv("TMPDIR");
  if (!directory || !*directory) return std::tmpfile();
  std::string name = std::string(directory) + "/tolvu-XXXXXX";
  const int descriptor = mkstemp(name.data());  // a new file, mode 0600, never an existing one
  if (descriptor < 0) return nullptr;
  unlink(name.c_str());
  std::FILE* file = fdopen(descriptor, "w+b");
  if (!file) {
    const int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

}  // namespace tolvu::platform
