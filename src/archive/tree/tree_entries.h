#pragma once
// What a tree holds beyond the bytes of its regular files, gathered for
// the index of a segmented archive: directories, symbolic links, FIFOs,
// hard links among the stored files, and who owns each of them.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/layout/header.h"
#include "archive/layout/input_files.h"
#include "tolvu/archive.h"

namespace tolvu {

struct TreeScan {
  IndexedTree tree;  // entries and owners; links once copies are known
  // Per entry of tree.entries: a directory with no stored file below it.
  std::vector<bool> empty_directory;
  // Per header file: the first earlier header file that is the same file
  // (st_dev, st_ino, with more than one link), or -1.
  std::vector<int32_t> first_name;
  // Per header file: its mode and time as lstat gave them (for a link
  // that becomes a copy of nothing: an empty file).
  std::vector<uint16_t> modes;
  std::vector<int64_t> mtime_seconds;
  std::vector<uint32_t> mtime_nanoseconds;
  int64_t symbolic_links = 0;
  int64_t fifos = 0;
  int64_t empty_directories = 0;
  int64_t hard_links = 0;  // second names among the header's files
  // Header files and entries with extended attributes (tree.file_attributes
  // and tree.entry_attributes): only a segmented archive keeps them.
  int64_t attributed = 0;
  // True when only the segmented form keeps what was found (a plain tree
  // of regular files, and the directories that hold them, needs nothing).
  bool needs_segmented() const { return symbolic_links + fifos + empty_directories + hard_links > 0; }
};

// Looks at every entry and header file (lstat, readlink; owner names when
// owners is set; the extended attributes of files and directories when
// xattrs is set, read on a descriptor of what lstat saw). An entry that is
// gone or cannot be kept is reported as left out (left_out set), as is an
// attribute past the lengths an archive keeps, or a name longer than
// longest_name (the form's).
TreeScan scan_tree(const std::vector<InputEntry>& entries, const std::vector<HeaderFile>& files, bool owners,
                   bool xattrs, ArchiveEvents& events, bool& left_out, size_t longest_name);

// Records the second names of a file as links: each must be a copy of
// bytes already (an empty one is made a copy here, of nothing coded), so
// that a reader that cannot link restores it as a copy. copy_source and
// copies are the writer's (copies in file order).
void add_hard_links(TreeScan& scan, const std::vector<HeaderFile>& files, std::vector<int32_t>& copy_source,
                    std::vector<IndexedCopy>& copies);

// For the one-stream form, which keeps none of it: every link, FIFO,
// empty directory and file or directory with extended attributes said as
// left out (left_out set).
void report_left_out(const TreeScan& scan, const std::vector<HeaderFile>& files, ArchiveEvents& events, bool& left_out);

// "2 symbolic links, 1 empty directory": what makes the archive segmented.
std::string tree_reason(const TreeScan& scan);

}  // namespace tolvu
