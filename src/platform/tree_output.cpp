#include "platform/tree_output.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_attributes.h"

namespace tolvu::platform {

namespace {

// The access time is left as extraction made it.
void modification_time(const NodeAttributes& attributes, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(attributes.mtime_seconds);
  times[1].tv_nsec = static_cast<long>(attributes.mtime_nanoseconds);
}

mode_t final_mode(uint16_t stored) {
  const bool root = geteuid() == 0;
  return static_cast<mode_t>(restored_mode(stored, root ? 0 : current_umask(), root));
}

mode_t final_directory_mode(uint16_t stored) {
  const bool root = geteuid() == 0;
  return static_cast<mode_t>(restored_directory_mode(stored, root ? 0 : current_umask(), root));
}

// A name beside the place's own for what is made there before it takes
// the place in one rename.
std::string beside(const PlaceBeneath& place, int attempt) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tolvu-%ld-%d", static_cast<long>(getpid()), attempt);
  std::string name(1, '.');
  name.append(place.leaf().data(), place.leaf().size() < 200 ? place.leaf().size() : 200);
  name.append(suffix);
  return name;
}

// Makes something at the place with make(directory, name): under its own
// name, or, to replace what is there, under a name beside it and renamed
// over it. Never over a directory.
bool make_at(const PlaceBeneath& place, bool replace, const std::function<int(int, const char*)>& make,
             std::string& made) {
  const int directory = place.directory();
  if (!replace) {
    made = place.leaf();
    return make(directory, made.c_str()) == 0;
  }
  if (place_holds(place) == PlaceHolds::directory) {
    errno = EISDIR;
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = beside(place, attempt);
    if (make(directory, name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (renameat(directory, name.c_str(), directory, place.leaf().c_str()) != 0) {
      const int error = errno;
      unlinkat(directory, name.c_str(), 0);
      errno = error;
      return false;
    }
    made = place.leaf();
    return true;
  }
  errno = EEXIST;
  return false;
}

// Owner, mode and time of what is at name, opened as a path (not for
// reading or writing, so a FIFO never blocks) without following a link,
// and checked to be of this type first.
void set_node_attributes(int directory, const std::string& name, mode_t type, const NodeAttributes& attributes) {
  const int fd = openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != type) {
    close(fd);
    return;
  }
  if (attributes.own) {
    (void)fchownat(fd, "", static_cast<uid_t>(attributes.user), static_cast<gid_t>(attributes.group), AT_EMPTY_PATH);
  }
  struct timespec times[2];
  modification_time(attributes, times);
  if (type == S_IFLNK) {
    // A link has no mode of its own; its time is set on it, not on what it names.
    (void)utimensat(directory, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  } else {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    (void)fchmodat(AT_FDCWD, self.c_str(), final_mode(attributes.mode), 0);
    (void)utimensat(AT_FDCWD, self.c_str(), times, 0);
  }
  close(fd);
}

}  // namespace

PlaceHolds place_holds(const PlaceBeneath& place, std::string* target) {
  struct stat info;
  if (fstatat(place.directory(), place.leaf().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? PlaceHolds::nothing : PlaceHolds::other;
  }
  if (S_ISREG(info.st_mode)) return PlaceHolds::regular;
  if (S_ISDIR(info.st_mode)) return PlaceHolds::directory;
  if (S_ISFIFO(info.st_mode)) return PlaceHolds::fifo;
  if (!S_ISLNK(info.st_mode)) return PlaceHolds::other;
  if (target) {
    char text[4097];
    const ssize_t length = readlinkat(place.directory(), place.leaf().c_str(), text, sizeof text);
    target->assign(text, length > 0 && static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : 0);
  }
  return PlaceHolds::symbolic_link;
}

bool make_directory(const PlaceBeneath& place, uint16_t stored_mode) {
  const bool root = geteuid() == 0;
  const mode_t mode = directory_mode_while_restoring(stored_mode, root ? 0 : current_umask(), root);
  return mkdirat(place.directory(), place.leaf().c_str(), mode) == 0;
}

bool set_directory_attributes(const PlaceBeneath& place, const NodeAttributes& attributes) {
  const int fd = openat(place.directory(), place.leaf().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  if (attributes.own) ok = fchown(fd, static_cast<uid_t>(attributes.user), static_cast<gid_t>(attributes.group)) == 0;
  const int owner_error = errno;
  if (attributes.xattrs && attributes.xattrs_set)
    set_extended_attributes(fd, *attributes.xattrs, *attributes.xattrs_set);
  errno = owner_error;
  ok = fchmod(fd, final_directory_mode(attributes.mode)) == 0 && ok;
  struct timespec times[2];
  modification_time(attributes, times);
  ok = futimens(fd, times) == 0 && ok;
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

bool make_fifo(const PlaceBeneath& place, const NodeAttributes& attributes, bool replace) {
  std::string made;
  if (!make_at(
          place, replace, [](int directory, const char* name) { return mkfifoat(directory, name, 0600); }, made)) {
    return false;
  }
  set_node_attributes(place.directory(), made, S_IFIFO, attributes);
  return true;
}

bool make_symbolic_link(const PlaceBeneath& place, const std::string& target, const NodeAttributes& attributes,
                        bool replace) {
  std::string made;
  if (!make_at(
          place, replace, [&](int directory, const char* name) { return symlinkat(target.c_str(), directory, name); },
          made)) {
    return false;
  }
  set_node_attributes(place.directory(), made, S_IFLNK, attributes);
  return true;
}

bool make_hard_link(const PlaceBeneath& existing, const PlaceBeneath& place, bool replace) {
  if (place_holds(existing) != PlaceHolds::regular) {
    errno = ENOENT;
    return false;
  }
  std::string made;
  // linkat without AT_SYMLINK_FOLLOW names what is at the name itself: a
  // link swapped in there is linked as a link, never followed.
  return make_at(
      place, replace,
      [&](int directory, const char* name) {
        return linkat(existing.directory(), existing.leaf().c_str(), directory, name, 0);
      },
      made);
}

bool same_file(const PlaceBeneath& a, const PlaceBeneath& b) {
  struct stat first, second;
  return fstatat(a.directory(), a.leaf().c_str(), &first, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(b.directory(), b.leaf().c_str(), &second, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(first.st_mode) &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool give_owner(int descriptor, uint32_t user, uint32_t group) {
  return fchown(descriptor, static_cast<uid_t>(user), static_cast<gid_t>(group)) == 0;
}

}  // namespace tolvu::platform
