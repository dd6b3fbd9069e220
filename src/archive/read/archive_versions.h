#pragma once
// The versions of an archive, as its end tells them: each version added to
// an archive is written after the one before, which stays byte for byte as
// it was, so the archive up to where a version ends is that version. A
// version cut short (the machine stopped while it was added) leaves bytes
// past the last complete one, which are ignored.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/layout/layout.h"

namespace tolvu {

struct ArchiveVersion {
  uint32_t number = 1;
  int64_t time = -1;           // when it was written; -1 when not recorded
  uint64_t header_offset = 0;  // where its header begins
  uint64_t end = 0;            // the archive up to here is this version
  uint32_t files = 0;
  uint32_t inherited = 0;  // header lines it takes from the version before
  uint32_t added = 0;
  uint32_t changed = 0;
  uint32_t deleted = 0;
};

struct VersionChain {
  // Newest first; empty for an archive no version was added to (or whose
  // end is not intact: reading it says what is wrong, as for any archive).
  std::vector<ArchiveVersion> versions;
  // Nonzero: a version cut short begins here, and the bytes from here on
  // are no part of the archive.
  uint64_t cut_at = 0;
  // The bytes past cut_at end with a frame that was damaged, not cut: a
  // version that was written whole and no longer reads.
  bool damaged_end = false;
};

// Never fails: what cannot be read gives a chain without versions.
VersionChain read_version_chain(const ArchiveSource& source);

// A time given as seconds since the epoch ("@1767225600") or a local date
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (also with a
// "T"), taken as the last second it names. False when it is none of these.
bool parse_version_time(const std::string& text, int64_t& seconds);

// The version a --version value names in chain (newest first; a chain
// without versions holds version 1 alone): a number, or the newest version
// written at or before a time. 0 when there is none.
uint32_t version_asked(const std::vector<ArchiveVersion>& versions, const std::string& asked);

}  // namespace tolvu
