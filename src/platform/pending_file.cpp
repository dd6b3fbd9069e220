#include "platform/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tolvu::platform {

namespace {

std::string directory_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves from to to unless to exists.
bool move_without_replacing(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // Where the file system cannot rename without replacing, a hard link
  // fails as well on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

}  // namespace

std::FILE* PendingFile::create(const std::string& final_path) {
  discard();
  final_path_ = final_path;
  const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = directory_part(final_path) + "." + name_part(final_path) + ".tmp" +
                                  std::to_string(getpid()) + "-" + std::to_string((seed + attempt * 7919u) % 1000000u);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      const int saved = errno;
      close(fd);
      unlink(candidate.c_str());
      errno = saved;
      return nullptr;
    }
    temp_path_ = candidate;
    return file_;
  }
  errno = EEXIST;
  return nullptr;
}

bool PendingFile::commit() {
  if (!file_) return false;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  const int flush_error = errno;
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (!ok) {
    if (!errno) errno = flush_error ? flush_error : EIO;
  } else {
    ok = move_without_replacing(temp_path_, final_path_);
  }
  const int saved = errno;
  if (!ok) unlink(temp_path_.c_str());
  temp_path_.clear();
  errno = saved;
  return ok;
}

void PendingFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace tolvu::platform
