#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvu::platform {

bool is_safe_relative_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::string path_in(const std::string& root, const std::string& name) {
  if (root.empty() || name.empty() || name[0] == '/') return name;
  return root.back() == '/' ? root + name : root + "/" + name;
}

PlaceBeneath::~PlaceBeneath() {
  if (directory_ >= 0) close(directory_);
}

PlaceBeneath::PlaceBeneath(PlaceBeneath&& other) noexcept
    : naming_(other.naming_),
      directory_(std::exchange(other.directory_, -1)),
      leaf_(std::move(other.leaf_)),
      temporary_(std::move(other.temporary_)),
      unnamed_(other.unnamed_),
      published_(other.published_) {}

PlaceBeneath& PlaceBeneath::operator=(PlaceBeneath&& other) noexcept {
  if (this != &other) {
    if (directory_ >= 0) close(directory_);
    naming_ = other.naming_;
    directory_ = std::exchange(other.directory_, -1);
    leaf_ = std::move(other.leaf_);
    temporary_ = std::move(other.temporary_);
    unnamed_ = other.unnamed_;
    published_ = other.published_;
  }
  return *this;
}

namespace {

// The directory component below at, never through a link; made first when
// make is set and it is missing. A descriptor, or -1 (errno set).
int open_directory_below(int at, const std::string& component, bool make) {
  int next = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (next < 0 && errno == ENOENT && make) {
    // Another thread restoring files may make it between the look and
    // the mkdir: then it is opened as one found.
    if (mkdirat(at, component.c_str(), 0777) == 0 || errno == EEXIST) {
      next = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
  }
  return next;
}

}  // namespace

Existing PlaceBeneath::reach(const std::string& root, const std::string& name, bool make) {
  if (!is_safe_relative_name(name)) return Existing::outside;
  // The root itself is the caller's choice (-C may name a link).
  int at = open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0 && errno == ENOENT && make) {
    // The target itself is made by the first file written into it, so that
    // a run that writes nothing leaves no empty directory.
    std::error_code error;
    std::filesystem::create_directories(root, error);
    at = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (at < 0) return errno == ENOENT ? Existing::absent : Existing::special;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) break;
    const std::string component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    const int next = open_directory_below(at, component, make);
    if (next < 0) {
      const int error = errno;
      close(at);
      errno = error;
      if (error == ENOENT) return Existing::absent;
      // A link (ELOOP) or something that is no directory on the way.
      return error == ELOOP || error == ENOTDIR ? Existing::outside : Existing::special;
    }
    close(at);
    at = next;
  }
  if (directory_ >= 0) close(directory_);
  directory_ = at;
  leaf_ = name.substr(start);
  if (leaf_.empty() || leaf_ == ".") {
    // The name is that of the directory reached, not of a place in it.
    errno = EISDIR;
    return Existing::special;
  }
  return Existing::regular;
}

Existing PlaceBeneath::examine() const {
  struct stat info;
  if (fstatat(directory_, leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Existing::absent : Existing::special;
  }
  if (S_ISLNK(info.st_mode)) return Existing::outside;
  return S_ISREG(info.st_mode) ? Existing::regular : Existing::special;
}

std::FILE* PlaceBeneath::open_existing() const {
  const int fd = openat(directory_, leaf_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

namespace {

// The name through which an open descriptor can be linked in: linkat with
// AT_EMPTY_PATH needs a privilege, the /proc link does not.
std::string descriptor_link(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

}  // namespace

std::FILE* PlaceBeneath::create_temporary(CreateOutcome& outcome) {
  outcome = CreateOutcome::failed;
  // A link at the name itself is refused before anything is made.
  if (examine() == Existing::outside) {
    outcome = CreateOutcome::unsafe;
    return nullptr;
  }
  temporary_.clear();
  unnamed_ = false;
  published_ = false;
#if defined(O_TMPFILE)
  // Without a name until it is complete and checked, so that no signal
  // (nor SIGKILL, nor a crash) leaves half a file: there is nothing to
  // remove. Any refusal (an old kernel, a file system without it, no
  // /proc to link through) leaves the named way below.
  if (naming_ == TemporaryNaming::unnamed_if_possible) {
    // Readable too: a file put together from pieces is read back to be
    // checked whole before it takes its name.
    const int fd = openat(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 && access(descriptor_link(fd).c_str(), F_OK) == 0) {
      if (std::FILE* file = fdopen(fd, "w+b")) {
        unnamed_ = true;
        outcome = CreateOutcome::created;
        return file;
      }
    }
    if (fd >= 0) close(fd);
  }
#endif
  // Written under a name of its own and renamed when complete: an
  // interrupted run leaves no half file under the stored name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tolvu-%ld-%zu", static_cast<long>(getpid()),
                  (std::hash<std::thread::id>{}(std::this_thread::get_id()) + static_cast<size_t>(attempt)) % 1000000u);
    std::string candidate(1, '.');
    candidate.append(leaf_.data(), leaf_.size() < 200 ? leaf_.size() : 200);
    candidate.append(suffix);
    temporary_.swap(candidate);
    const int fd = openat(directory_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      temporary_.clear();
      return nullptr;
    }
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
      const int error = errno;
      close(fd);
      unlinkat(directory_, temporary_.c_str(), 0);
      temporary_.clear();
      errno = error;
      return nullptr;
    }
    outcome = CreateOutcome::created;
    return file;
  }
  temporary_.clear();
  errno = EEXIST;
  return nullptr;
}

// A file without a name gets the stored one; linkat, like a rename with
// RENAME_NOREPLACE, fails on a name that exists. Replacing takes a
// temporary name first, then the rename over the old file.
bool PlaceBeneath::link_unnamed(int descriptor, bool replace) {
  const std::string source = descriptor_link(descriptor);
  if (!replace) return linkat(AT_FDCWD, source.c_str(), directory_, leaf_.c_str(), AT_SYMLINK_FOLLOW) == 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tolvu-%ld-%d", static_cast<long>(getpid()), attempt);
    std::string name(1, '.');
    name.append(leaf_.data(), leaf_.size() < 200 ? leaf_.size() : 200);
    name.append(suffix);
    if (linkat(AT_FDCWD, source.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (renameat(directory_, name.c_str(), directory_, leaf_.c_str()) == 0) return true;
    const int error = errno;
    unlinkat(directory_, name.c_str(), 0);
    errno = error;
    return false;
  }
  errno = EEXIST;
  return false;
}

bool PlaceBeneath::publish(std::FILE* file, bool replace) {
  if (unnamed_) {
    if (!link_unnamed(fileno(file), replace)) return false;
    published_ = true;
    return true;
  }
  if (replace) {
    // The name's own entry is replaced (a link there, not what it points to).
    if (renameat(directory_, temporary_.c_str(), directory_, leaf_.c_str()) != 0) return false;
    published_ = true;
    return true;
  }
  // Never over a file made meanwhile, whoever made it.
  if (renameat2(directory_, temporary_.c_str(), directory_, leaf_.c_str(), RENAME_NOREPLACE) == 0) {
    published_ = true;
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A filesystem without the flag: a hard link fails the same way on a
  // name that exists.
  if (linkat(directory_, temporary_.c_str(), directory_, leaf_.c_str(), 0) != 0) return false;
  unlinkat(directory_, temporary_.c_str(), 0);
  published_ = true;
  return true;
}

void PlaceBeneath::remove() {
  if (directory_ < 0) return;
  if (published_) {
    unlinkat(directory_, leaf_.c_str(), 0);
  } else if (!temporary_.empty()) {
    unlinkat(directory_, temporary_.c_str(), 0);
  }
  temporary_.clear();
  unnamed_ = false;
  published_ = false;
}

Existing examine_stored_path(const std::string& root, const std::string& name) {
  PlaceBeneath place;
  const Existing reached = place.reach(root, name, false);
  return reached == Existing::regular ? place.examine() : reached;
}

std::FILE* create_scratch_beside(const std::string& root, const std::string& name, std::string& where) {
  // The target is made by the first file written into it: until then its
  // nearest existing parent is where it will be made.
  std::filesystem::path directory = root.empty() ? std::filesystem::path(".") : std::filesystem::path(root);
  int at = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool in_root = at >= 0;
  while (at < 0 && errno == ENOENT) {
    std::filesystem::path up = directory.parent_path();
    if (up.empty()) up = ".";
    if (up == directory) break;
    directory = up;
    at = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  std::string reached = in_root ? root : directory.string();
  if (in_root && is_safe_relative_name(name)) {
    for (size_t start = 0, end; (end = name.find('/', start)) != std::string::npos; start = end + 1) {
      const std::string component = name.substr(start, end - start);
      if (component.empty() || component == ".") continue;
      const int next = open_directory_below(at, component, false);
      if (next < 0) break;  // not made yet (or a link): the output's file system is the one above
      close(at);
      at = next;
      reached = path_in(reached, component);
    }
  }
  where = reached.empty() ? "." : reached;
  if (at < 0) return nullptr;
  int fd = -1;
#if defined(O_TMPFILE)
  fd = openat(at, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  // Where the file system refuses O_TMPFILE: a name of its own, removed
  // as soon as it is open.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char scratch[64];
    std::snprintf(scratch, sizeof scratch, ".tolvu-part-%ld-%d", static_cast<long>(getpid()), attempt);
    fd = openat(at, scratch, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unlinkat(at, scratch, 0);
    } else if (errno != EEXIST) {
      break;
    }
  }
  int error = errno;
  close(at);
  if (fd < 0) {
    errno = error;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) {
    error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

std::FILE* open_regular_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

}  // namespace tolvu::platform
