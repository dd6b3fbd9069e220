#include "platform/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define TOLVU_POSIX 1
#endif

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

#if TOLVU_POSIX
namespace {

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::string();
  return resolved;
}

bool inside(const std::string& root, const std::string& path) {
  if (path.empty() || root.empty()) return false;
  if (path == root) return true;
  const std::string prefix = root == "/" ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::FILE* create_output_file(const std::string& base, const std::string& relative_name, CreateOutcome& outcome) {
  outcome = CreateOutcome::unsafe;
  if (!is_safe_relative_name(relative_name)) return nullptr;
  const std::string root = canonical(base.empty() ? "." : base);
  const std::string name = path_in(base, relative_name);
  const size_t first = name.size() - relative_name.size();

  // Walk the directory components: create what is missing, and make sure
  // every existing one resolves to a place inside the current directory.
  size_t cut = name.find('/', first);
  while (cut != std::string::npos) {
    const std::string directory = name.substr(0, cut);
    struct stat info;
    // Another thread restoring files may make the same directory between
    // the look and the mkdir: then it is checked as one found.
    bool made = false;
    if (!directory.empty() && lstat(directory.c_str(), &info) != 0) {
      made = errno == ENOENT && mkdir(directory.c_str(), 0777) == 0;
      if (!made && errno != EEXIST) {
        outcome = CreateOutcome::failed;
        return nullptr;
      }
    }
    if (!directory.empty() && !made && !inside(root, canonical(directory))) {
      return nullptr;
    }
    cut = name.find('/', cut + 1);
  }

  struct stat info;
  if (lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return nullptr;
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    outcome = errno == ELOOP ? CreateOutcome::unsafe : CreateOutcome::failed;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    outcome = CreateOutcome::failed;
    return nullptr;
  }
  outcome = CreateOutcome::created;
  return file;
}
Existing examine_stored_path(const std::string& base, const std::string& relative_name) {
  const std::string name = path_in(base, relative_name);
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) {
    if (errno != ENOENT) return Existing::special;
    // A missing file behind a directory link that leads outside is still
    // outside: creation would follow the link.
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash < name.size() - relative_name.size()) return Existing::absent;
    const std::string parent = canonical(name.substr(0, slash));
    return parent.empty() || inside(canonical(base.empty() ? "." : base), parent) ? Existing::absent
                                                                                    : Existing::outside;
  }
  if (!inside(canonical(base.empty() ? "." : base), canonical(name))) return Existing::outside;
  struct stat target;
  if (stat(name.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return Existing::special;
  return Existing::regular;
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
#else
Existing examine_stored_path(const std::string& base, const std::string& relative_name) {
  std::FILE* file = std::fopen(path_in(base, relative_name).c_str(), "rb");
  if (!file) return Existing::absent;
  std::fclose(file);
  return Existing::regular;
}

std::FILE* open_regular_file(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

std::FILE* create_output_file(const std::string& base, const std::string& relative_name, CreateOutcome& outcome) {
  outcome = CreateOutcome::unsafe;
  if (!is_safe_relative_name(relative_name)) return nullptr;
  std::FILE* file = std::fopen(path_in(base, relative_name).c_str(), "wb");
  outcome = file ? CreateOutcome::created : CreateOutcome::failed;
  return file;
}
#endif

}  // namespace tolvu::platform
