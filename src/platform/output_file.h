#pragma once
// Where extraction writes: every stored name is reached from a descriptor
// of the target directory one component at a time, never through a
// symbolic link, so that nothing another process swaps in while files are
// restored can send a write, a mode or a time outside the target.
#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvu::platform {

enum class CreateOutcome { created, unsafe, failed };

// True when a stored name may be created below the current directory: not
// empty, not absolute, no ".." component.
bool is_safe_relative_name(const std::string& name);

// A name as seen from the current directory: name itself when root is empty
// or name is absolute, else root/name.
std::string path_in(const std::string& root, const std::string& name);

// What a stored name finds below root before anything is opened.
enum class Existing {
  absent,   // nothing there: the file can be created
  regular,  // a regular file inside root: it can be compared
  special,  // a directory, FIFO, device or socket: neither read nor written
  outside,  // a symbolic link on the way or at its end: it could lead anywhere
};

// How a file being restored is held until it is complete.
enum class TemporaryNaming {
  unnamed_if_possible,  // no name at all (O_TMPFILE), else a temporary one
  temporary_name,       // always a temporary name (how it goes where O_TMPFILE is refused)
};

// The directory that holds a stored name, open, and the name's last
// component; reached from root one component at a time with O_NOFOLLOW.
class PlaceBeneath {
 public:
  PlaceBeneath() = default;
  explicit PlaceBeneath(TemporaryNaming naming) : naming_(naming) {}
  ~PlaceBeneath();
  PlaceBeneath(PlaceBeneath&& other) noexcept;
  PlaceBeneath& operator=(PlaceBeneath&& other) noexcept;
  PlaceBeneath(const PlaceBeneath&) = delete;
  PlaceBeneath& operator=(const PlaceBeneath&) = delete;

  // Walks to name's directory below root (the current directory when
  // empty), making missing directories when make is set. Existing::absent
  // when a directory on the way is missing (and not made), outside when a
  // component is a link or no directory, special when the walk failed
  // otherwise (errno set: EISDIR for a name that ends in the directory
  // itself, "dir/." or "dir/"); regular means the place was reached.
  Existing reach(const std::string& root, const std::string& name, bool make);

  // What is at the place, without following a link; errno set when the
  // look failed (special then), left as it was when what is there is
  // simply no regular file.
  Existing examine() const;
  // The regular file there, for reading; null when it is not one (errno).
  std::FILE* open_existing() const;
  // A new file there for writing, without a name where the file system
  // allows (so that a signal, even SIGKILL, leaves nothing behind), else
  // under a temporary name of its own beside the stored one.
  std::FILE* create_temporary(CreateOutcome& outcome);
  // Gives file, the one create_temporary returned and still open, its
  // name; false (errno) when that name was taken meanwhile (unless replace:
  // then a file there is replaced, never a directory) or the link or
  // rename failed.
  bool publish(std::FILE* file, bool replace = false);
  // Removes the temporary file (or the published one); a file without a
  // name goes when it is closed.
  void remove();
  // The temporary file has a name (the file system refused O_TMPFILE).
  bool temporary_named() const { return !temporary_.empty() && !published_; }
  // The place, once reached: its directory, open, and the name in it.
  int directory() const { return directory_; }
  const std::string& leaf() const { return leaf_; }

 private:
  bool link_unnamed(int descriptor, bool replace);

  TemporaryNaming naming_ = TemporaryNaming::unnamed_if_possible;
  int directory_ = -1;
  std::string leaf_;
  std::string temporary_;  // empty for a file without a name
  bool unnamed_ = false;
  bool published_ = false;
};

// What a stored name finds below root: the walk and the look in one.
Existing examine_stored_path(const std::string& root, const std::string& name);

// An anonymous read/write file for bytes on their way to the stored name
// (the decoded pieces of a file that is put together later), made in the
// deepest directory that exists on the way to it below root, or, while
// root itself is not made yet, in the nearest directory above root: the
// space it takes is on the file system the output goes to, not in TMPDIR.
// No link is followed on the way. where says the directory it was made
// in, or tried; null (errno set) when none could be made there.
std::FILE* create_scratch_beside(const std::string& root, const std::string& name, std::string& where);

// Opens a regular file for reading without blocking on a FIFO or device:
// anything else is refused (null, errno EINVAL for "not a regular file").
std::FILE* open_regular_file(const std::string& path);

}  // namespace tolvu::platform
