#include "platform/file_attributes.h"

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

bool restore_attributes(const std::string& path, const FileAttributes& attributes) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time: left as extraction made it
  times[1].tv_sec = static_cast<time_t>(attributes.mtime_seconds);
  times[1].tv_nsec = static_cast<long>(attributes.mtime_nanoseconds);
  const bool timed = utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  // Set-id bits are not restored: an archive from elsewhere must not make
  // programs that run as someone else.
  const bool moded = chmod(path.c_str(), static_cast<mode_t>(attributes.mode & 0777)) == 0;
  return timed && moded;
}

}  // namespace tolvu::platform
