#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tolvu::platform {

namespace {

const char* tmpdir() {
  const char* directory = std::getenv("TMPDIR");
  return directory && *directory ? directory : nullptr;
}

// The stream of a new file's descriptor, which is closed if none can be
// made (errno kept).
std::FILE* stream_of(int descriptor) {
  std::FILE* file = fdopen(descriptor, "w+b");
  if (!file) {
    const int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

}  // namespace

std::string temp_directory() {
  const char* directory = tmpdir();
  return directory ? directory : "/tmp";  // where std::tmpfile makes them
}

std::FILE* create_temp_file() {
  // Segments and spooled archives can be as large as the archive, so the
  // user's TMPDIR is honoured (std::tmpfile always takes /tmp).
  const char* directory = tmpdir();
  if (!directory) return std::tmpfile();
  std::string name = std::string(directory) + "/tolvu-XXXXXX";
  const int descriptor = mkstemp(name.data());  // a new file, mode 0600, never an existing one
  if (descriptor < 0) return nullptr;
  unlink(name.c_str());
  return stream_of(descriptor);
}

std::FILE* create_temp_file_in(const std::string& directory) {
  const std::string where = directory.empty() ? temp_directory() : directory;
  int descriptor = -1;
#if defined(O_TMPFILE)
  // Without a name from the start: nothing is left behind, however the run ends.
  descriptor = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (descriptor < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
#endif
  if (descriptor < 0) {
    // A file system without O_TMPFILE: a name, removed at once.
    std::string name = where + "/tolvu-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    unlink(name.c_str());
    fchmod(descriptor, 0644);
  }
  return stream_of(descriptor);
}

}  // namespace tolvu::platform
