#include "platform/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/system_error.h"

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

// The name through which an open descriptor can be linked: linkat with
// AT_EMPTY_PATH needs a privilege, the /proc link does not.
std::string descriptor_link(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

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
  if (naming_ == Naming::unnamed_if_possible) {
    if (std::FILE* file = create_unnamed()) return file;
  }
  return create_named();
}

std::FILE* PendingFile::create_unnamed() {
#if defined(O_TMPFILE)
  const std::string directory = directory_part(final_path_);
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // Any refusal (an old kernel, a file system without it, no /proc to link
  // through) leaves the named way, which says what is wrong if anything is.
  if (fd < 0) return nullptr;
  if (access(descriptor_link(fd).c_str(), F_OK) == 0) {
    file_ = fdopen(fd, "w+b");
    if (file_) return file_;
  }
  close(fd);
#endif
  return nullptr;
}

std::FILE* PendingFile::create_named() {
  const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = directory_part(final_path_) + "." + name_part(final_path_) + ".tmp" +
                                  std::to_string(getpid()) + "-" + std::to_string((seed + attempt * 7919u) % 1000000u);
    const int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    file_ = fdopen(fd, "w+b");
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
  errno = 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  int error = ok ? 0 : write_error(file_);
  const bool unnamed = temp_path_.empty();
  bool linked = false;
  if (ok && unnamed) {
    // Linked while the descriptor is still open: closing it would free the
    // file. linkat fails on an existing name, as a rename must not replace.
    linked = linkat(AT_FDCWD, descriptor_link(fileno(file_)).c_str(), AT_FDCWD, final_path_.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
    if (!linked) {
      ok = false;
      error = errno;
    }
  }
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    error = errno ? errno : EIO;
  }
  file_ = nullptr;
  if (ok && !unnamed) {
    ok = move_without_replacing(temp_path_, final_path_);
    if (!ok) error = errno;
  }
  if (!ok && linked) unlink(final_path_.c_str());  // complete on disk, but its last bytes may be lost
  if (!ok && !unnamed) unlink(temp_path_.c_str());
  temp_path_.clear();
  errno = error;
  return ok;
}

void PendingFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace tolvu::platform
