#include "platform/file_attributes.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvu::platform {

bool read_attributes(std::FILE* file, FileAttributes& out) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  out.mode = static_cast<uint16_t>(info.st_mode & 07777);
  out.mtime_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  out.mtime_nanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
  return true;
}

uint16_t current_umask() {
  // Setting the mask to read it would race the files other threads create.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  unsigned mask = 0022;
  if (status) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(status);
  }
  return static_cast<uint16_t>(mask & 0777);
}

bool restore_attributes(std::FILE* file, const FileAttributes& attributes) {
  const int fd = fileno(file);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time: left as extraction made it
  times[1].tv_sec = static_cast<time_t>(attributes.mtime_seconds);
  times[1].tv_nsec = static_cast<long>(attributes.mtime_nanoseconds);
  const bool timed = futimens(fd, times) == 0;
  // Set-id bits are not restored: an archive from elsewhere must not make
  // programs that run as someone else.
  const bool root = geteuid() == 0;
  const uint16_t mode = restored_mode(attributes.mode, root ? 0 : current_umask(), root);
  const bool moded = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  return timed && moded;
}

}  // namespace tolvu::platform
