#pragma once
// What extraction makes besides regular files, at a place reached beneath
// the target (PlaceBeneath): directories, FIFOs, symbolic links and hard
// links. Every call works from the place's directory descriptor and never
// follows a link at the name; attributes go on descriptors of what was
// checked to be there.
#include <cstdint>
#include <string>

#include "platform/extended_attributes.h"
#include "platform/output_file.h"

namespace tolvu::platform {

// What a name holds, looked at without following a link.
enum class PlaceHolds { nothing, regular, directory, symbolic_link, fifo, other };

// What is at the place; for a link, its text goes to target (when given).
PlaceHolds place_holds(const PlaceBeneath& place, std::string* target = nullptr);

// What to give a node besides its kind: permission bits (the set-id bits
// are never given but a directory's setgid and sticky bits, and for anyone
// but root the umask's are taken away), modification time, and the owner
// when own is set.
struct NodeAttributes {
  uint16_t mode = 0755;
  int64_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
  bool own = false;
  uint32_t user = 0;
  uint32_t group = 0;
  // Set on the directory when given (set_directory_attributes), with what
  // became of them in xattrs_set.
  const std::vector<ExtendedAttribute>* xattrs = nullptr;
  AttributesSet* xattrs_set = nullptr;
};

// A new directory at the place, writable by its owner alone until its
// attributes are set (directory_mode_while_restoring of the stored mode);
// false (errno) when it could not be made.
bool make_directory(const PlaceBeneath& place, uint16_t stored_mode);
// Sets a directory's attributes through a descriptor of it; false (errno)
// when it is no directory now, or any of them could not be set.
bool set_directory_attributes(const PlaceBeneath& place, const NodeAttributes& attributes);

// A FIFO (never opened for reading or writing) or a symbolic link with
// this text, made at the place with its attributes; replace: whatever is
// there first (never a directory) is replaced in one rename. False (errno)
// when it could not be made; attributes that could not be set are not
// a failure (as for a file, a time on a link is not kept everywhere).
bool make_fifo(const PlaceBeneath& place, const NodeAttributes& attributes, bool replace);
bool make_symbolic_link(const PlaceBeneath& place, const std::string& target, const NodeAttributes& attributes,
                        bool replace);

// A second name at the place for the regular file at existing; replace as
// above. False (errno) when the file is gone or not regular, or the link
// could not be made (another file system, a file system without them).
bool make_hard_link(const PlaceBeneath& existing, const PlaceBeneath& place, bool replace);

// True when the regular file at a and the one at b are the same file.
bool same_file(const PlaceBeneath& a, const PlaceBeneath& b);

// The owner of an open regular file, on its descriptor.
bool give_owner(int descriptor, uint32_t user, uint32_t group);

}  // namespace tolvu::platform
