#pragma once
// Restores what an archive's tree held besides regular files, beneath the
// target as files are: directories first (before any file, so that the
// ones that were there are told from the ones made), then, once every file
// is written, FIFOs and symbolic links (last, so that nothing is ever
// written through one), then the directories' modes and times, deepest
// first (after everything inside them). Each is reported as a file is,
// after the files.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/read/file_restore.h"
#include "platform/tree_output.h"
#include "tolvu/archive.h"

namespace tolvu {

// The numbers each stored owner has here (by name where the name is
// plausible and known, else the stored number).
std::vector<OwnerIds> owners_here(const std::vector<IndexedOwner>& owners);

// True when a link's text leads outside the tree it is restored in: an
// absolute one, or one whose ".." climb above the target from where the
// link is (name, its stored name).
bool link_leaves_tree(const std::string& name, const std::string& target);

class EntryRestore {
 public:
  // wanted: per entry, selected. owners: per stored owner, the numbers to
  // give (null: owners are not restored).
  EntryRestore(const ExtractOptions& options, const IndexedTree& tree, std::vector<bool> wanted,
               const std::vector<OwnerIds>* owners);
  // Before any file: the directories that are missing are made.
  void make_directories();
  // After every file: the rest, then every entry's line.
  void finish(ArchiveEvents& events);

 private:
  struct Outcome {
    FileResult result;
    std::string difference;  // entry_differs: how
    bool set = false;        // a directory given its stored attributes at the end (made, or there and overwritten)
    bool problem_said = false;
  };
  void restore_node(size_t e, ArchiveEvents& events);
  void set_directory(size_t e, ArchiveEvents& events);
  // The mode, time and (when owners are restored) owner an entry is given.
  platform::NodeAttributes attributes_of(const IndexedEntry& entry) const;

  const ExtractOptions& options_;
  const IndexedTree& tree_;
  std::vector<bool> wanted_;
  const std::vector<OwnerIds>* owners_;
  std::vector<Outcome> outcomes_;
  std::vector<Problem> deferred_;  // said by make_directories, reported in finish
};

// Restores stored file `name` as a second name of the file restored at
// link_to by this run: true when that was done or the file there already
// is that file (result set), false when it must be restored as a copy
// instead (the file there is another, or no link can be made).
bool restore_hard_link(const ExtractOptions& options, const std::string& name, const std::string& link_to,
                       FileResult& result);

}  // namespace tolvu
