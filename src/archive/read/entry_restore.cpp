/*
 * Restores the directories, symbolic links and FIFOs of an archive's tree, and makes hard links to
 * files that are already in place. The work runs in two passes over the same entries:
 * make_directories puts the directories in place, and finish makes the FIFOs and links, gives the
 * directories their attributes and then reports. File contents have to be written between the two,
 * since finish relies on no later write following a link or changing a directory's time. Both
 * passes share one outcome per entry, under the entry's index in the tree, and problems met in the
 * first pass wait in a queue until finish. In a test run nothing is touched on disk and the wanted
 * entries are only reported.
 */
#include "archive/read/entry_restore.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file_owner.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "platform/tree_output.h"

namespace tolvu {

namespace {

const char* holds_text(platform::PlaceHolds holds) {
  switch (holds) {
    case platform::PlaceHolds::regular: return "a regular file here";
    case platform::PlaceHolds::directory: return "a directory here";
    case platform::PlaceHolds::symbolic_link: return "a symbolic link here";
    case platform::PlaceHolds::fifo: return "a FIFO here";
    default: return "something else here";
  }
}

const char* kind_text(EntryKind kind) {
  switch (kind) {
    case EntryKind::directory: return "a directory";
    case EntryKind::symbolic_link: return "a symbolic link";
    case EntryKind::fifo: return "a FIFO";
  }
  // Reached only by a kind that the switch has no case for.
  return "an entry";
}

// Components below the target: "a/./b" is two deep.
int depth_of(const std::string& path, bool& leaves) {
  int depth = 0;
  leaves = false;
  // The bound is <= so that the loop also ends cleanly on "a/" or an empty path: the last
  // component is then empty and counts for nothing. For "a/../../b" the depth goes 1, 0, -1, 0, so
  // leaves stays true although the result is 0.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (component == "..") {
      if (--depth < 0) leaves = true;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return depth;
}

}  // namespace

// Keeps the order of owners, one result for each, because attributes_of looks them up by the owner
// index stored in an entry.
std::vector<OwnerIds> owners_here(const std::vector<IndexedOwner>& owners) {
  std::vector<OwnerIds> here;
  for (const IndexedOwner& owner : owners) {
    here.push_back({platform::user_here(owner.user, owner.user_id), platform::group_here(owner.group, owner.group_id)});
  }
  return here;
}

// Judges by the text alone and never looks at the disk, so links met along the way are not
// followed. An empty or absolute target counts as leaving. For the link "a/b/l" the climb starts
// at depth 2: "../../c" goes 1, 0, 1 and stays inside, while "../../../c" reaches -1 and leaves.
bool link_leaves_tree(const std::string& name, const std::string& target) {
  if (target.empty() || target[0] == '/') return true;
  bool leaves = false;
  const size_t slash = name.rfind('/');
  const int start = slash == std::string::npos ? 0 : depth_of(name.substr(0, slash), leaves);
  if (leaves) return true;
  // The climb from the link's directory, component by component.
  int depth = start;
  for (size_t at = 0; at <= target.size();) {
    size_t end = target.find('/', at);
    if (end == std::string::npos) end = target.size();
    const std::string component = target.substr(at, end - at);
    if (component == "..") {
      if (--depth < 0) return true;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return false;
}

// Each entry starts out as a success, and later steps only change the outcomes that turn out
// otherwise.
EntryRestore::EntryRestore(const ExtractOptions& options, const IndexedTree& tree, std::vector<bool> wanted,
                           const std::vector<OwnerIds>* owners)
    : options_(options), tree_(tree), wanted_(std::move(wanted)), owners_(owners), outcomes_(tree.entries.size()) {
  for (Outcome& outcome : outcomes_) {
    outcome.result.outcome = options.test_only ? FileOutcome::tested : FileOutcome::extracted;
    // The index that holds them is checked whole.
    outcome.result.verified = true;
  }
}

// There is no event sink here, so problems go to deferred_ and finish passes them on. The set flag
// marks the directories whose attributes finish has to apply; a skipped or differing one keeps it
// unset.
void EntryRestore::make_directories() {
  if (options_.test_only) return;
  for (size_t e = 0; e < tree_.entries.size(); ++e) {
    const IndexedEntry& entry = tree_.entries[e];
    if (!wanted_[e] || entry.kind != EntryKind::directory) continue;
    Outcome& outcome = outcomes_[e];
    platform::PlaceBeneath place;
    // Cleared so that a value left by an earlier call is not taken for the cause of a failure
    // here.
    errno = 0;
    const platform::Existing reached = place.reach(options_.directory, entry.name, true);
    if (reached == platform::Existing::outside) {
      deferred_.push_back(make_problem(ErrorCode::unsafe_path, entry.name));
      outcome.result.outcome = FileOutcome::skipped;
      continue;
    }
    if (reached != platform::Existing::regular) {
      deferred_.push_back(system_problem(ErrorCode::output_failed, entry.name));
      outcome.result.outcome = FileOutcome::skipped;
      continue;
    }
    platform::PlaceHolds holds = platform::place_holds(place);
    if (holds == platform::PlaceHolds::nothing) {
      errno = 0;
      if (platform::make_directory(place, entry.mode)) {
        // Mode, owner and time wait until finish, when the directory's contents are in place.
        outcome.set = true;
        continue;
      }
      // Another run restoring into the same target (decoding segments at
      // once) made it meanwhile: a directory is taken as one found, but
      // never a link or anything else put there.
      const int error = errno;
      holds = error == EEXIST ? platform::place_holds(place) : platform::PlaceHolds::nothing;
      if (holds == platform::PlaceHolds::nothing) {
        deferred_.push_back(system_problem(ErrorCode::output_failed, entry.name, error));
        outcome.result.outcome = FileOutcome::skipped;
        continue;
      }
    }
    if (holds == platform::PlaceHolds::directory) {
      outcome.result.outcome = FileOutcome::identical;
      // As tar: given the stored mode, owner and time (a run cut short left
      // it as it was while being restored) unless --no-overwrite-dir.
      outcome.set = options_.overwrite_directories;
    } else {
      // Never replaced: what is there may be anyone's.
      outcome.result.outcome = FileOutcome::entry_differs;
      outcome.difference = std::string(holds_text(holds)) + ", a directory in the archive";
    }
  }
}

// Handles one FIFO or symbolic link; anything that is not a symbolic link is made as a FIFO.
void EntryRestore::restore_node(size_t e, ArchiveEvents& events) {
  const IndexedEntry& entry = tree_.entries[e];
  Outcome& outcome = outcomes_[e];
  platform::PlaceBeneath place;
  errno = 0;
  const platform::Existing reached = place.reach(options_.directory, entry.name, true);
  if (reached != platform::Existing::regular) {
    events.problem(reached == platform::Existing::outside ? make_problem(ErrorCode::unsafe_path, entry.name)
                                                          : system_problem(ErrorCode::output_failed, entry.name));
    outcome.result.outcome = FileOutcome::skipped;
    return;
  }
  std::string there;
  const platform::PlaceHolds holds = platform::place_holds(place, &there);
  const bool link = entry.kind == EntryKind::symbolic_link;
  // A link matches by its target text and a FIFO by its kind alone. Mode, owner and time are
  // neither compared nor set on a match.
  if ((link && holds == platform::PlaceHolds::symbolic_link && there == entry.target) ||
      (!link && holds == platform::PlaceHolds::fifo)) {
    outcome.result.outcome = FileOutcome::identical;
    return;
  }
  // With force, a file, link or FIFO in the way is replaced, but a directory never is, since that
  // would put its contents at stake.
  if (holds != platform::PlaceHolds::nothing && (!options_.force || holds == platform::PlaceHolds::directory)) {
    outcome.result.outcome = FileOutcome::entry_differs;
    outcome.difference = holds == platform::PlaceHolds::symbolic_link
                             ? "a symbolic link to " + there + " here, " + (link ? "to " + entry.target : "a FIFO") +
                                   " in the archive"
                             : std::string(holds_text(holds)) + ", " + kind_text(entry.kind) + " in the archive";
    return;
  }
  const platform::NodeAttributes attributes = attributes_of(entry);
  const bool replace = holds != platform::PlaceHolds::nothing;
  errno = 0;
  const bool made = link ? platform::make_symbolic_link(place, entry.target, attributes, replace)
                         : platform::make_fifo(place, attributes, replace);
  if (!made) {
    events.problem(system_problem(ErrorCode::output_failed, entry.name));
    outcome.result.outcome = FileOutcome::skipped;
    return;
  }
  // Restored as written (the tree had it so), and said: nothing is ever
  // written through it, but whoever follows it later leaves the target.
  if (link && link_leaves_tree(entry.name, entry.target)) {
    events.info(entry.name + ": symbolic link to " + entry.target +
                ", which leads outside the directory extracted to (restored as written)");
  }
}

// Ownership is asked for only when an owner table was given and the entry names an owner;
// otherwise own keeps its default.
platform::NodeAttributes EntryRestore::attributes_of(const IndexedEntry& entry) const {
  platform::NodeAttributes attributes;
  attributes.mode = entry.mode;
  attributes.mtime_seconds = entry.mtime_seconds;
  attributes.mtime_nanoseconds = entry.mtime_nanoseconds;
  if (owners_ && entry.owner != kNoOwner) {
    attributes.own = true;
    attributes.user = (*owners_)[entry.owner].user;
    attributes.group = (*owners_)[entry.owner].group;
  }
  return attributes;
}

void EntryRestore::set_directory(size_t e, ArchiveEvents& events) {
  const IndexedEntry& entry = tree_.entries[e];
  platform::PlaceBeneath place;
  // Gives up without a report: the outcome stays as make_directories left it.
  if (place.reach(options_.directory, entry.name, false) != platform::Existing::regular) return;
  platform::NodeAttributes attributes = attributes_of(entry);
  platform::AttributesSet set;
  if (options_.xattrs) {
    // Needs entry_attributes sorted by item. The search gives the first item not below e, so the
    // index must still be compared: with items 2, 5 and 9, e = 6 lands on 9 and has no attributes.
    const auto at = std::lower_bound(tree_.entry_attributes.begin(), tree_.entry_attributes.end(), e,
                                     [](const AttributedItem& item, size_t wanted) { return item.item < wanted; });
    if (at != tree_.entry_attributes.end() && at->item == e) {
      // Points into the tree and at the local set, so attributes must not outlive this call.
      attributes.xattrs = &at->attributes;
      attributes.xattrs_set = &set;
    }
  }
  errno = 0;
  if (!platform::set_directory_attributes(place, attributes)) {
    events.problem(system_problem(ErrorCode::output_failed, entry.name));
    // Replaces extracted or identical: the directory is there, but without all that was stored for
    // it.
    outcomes_[e].result.outcome = FileOutcome::not_written;
  }
  report_attributes_set(entry.name, set, events);
}

void EntryRestore::finish(ArchiveEvents& events) {
  for (const Problem& problem : deferred_) events.problem(problem);
  if (!options_.test_only) {
    // FIFOs, then links: after every file and directory, so no later write
    // goes through a link this run made.
    for (const EntryKind kind : {EntryKind::fifo, EntryKind::symbolic_link}) {
      for (size_t e = 0; e < tree_.entries.size(); ++e) {
        if (wanted_[e] && tree_.entries[e].kind == kind) restore_node(e, events);
      }
    }
    // Deepest first: a directory's time changes with every name made in it.
    std::vector<size_t> directories;
    // Directories found in place are included only when overwrite_directories is on.
    for (size_t e = 0; e < tree_.entries.size(); ++e) {
      if (wanted_[e] && tree_.entries[e].kind == EntryKind::directory && outcomes_[e].set) directories.push_back(e);
    }
    bool unused = false;
    // With "a", "a/b" and "a/b/c" the order is "a/b/c", "a/b", "a". Setting a parent first could
    // also take away the access needed to reach its children.
    std::stable_sort(directories.begin(), directories.end(), [&](size_t a, size_t b) {
      return depth_of(tree_.entries[a].name, unused) > depth_of(tree_.entries[b].name, unused);
    });
    for (const size_t e : directories) set_directory(e, events);
  }
  // Runs in storing order whatever the order of the work above, and is all that a test run does
  // here.
  for (size_t e = 0; e < tree_.entries.size(); ++e) {
    if (!wanted_[e]) continue;
    const IndexedEntry& entry = tree_.entries[e];
    const std::string shown = entry.kind == EntryKind::directory ? entry.name + "/" : entry.name;
    events.file_started(0, shown);
    outcomes_[e].result.entry = true;
    events.file_finished(shown, outcomes_[e].result);
    // Skipped entries had their problem reported already; a difference is only reported here,
    // after the entry's result.
    if (outcomes_[e].result.outcome == FileOutcome::entry_differs) {
      events.problem(make_problem(ErrorCode::entry_differs, entry.name, 0, 0, 0, outcomes_[e].difference));
    }
  }
}

// False means no link was made and nothing was reported: the caller has to restore the file
// another way, and result is left untouched.
bool restore_hard_link(const ExtractOptions& options, const std::string& name, const std::string& link_to,
                       FileResult& result) {
  platform::PlaceBeneath existing;
  platform::PlaceBeneath place;
  if (existing.reach(options.directory, link_to, false) != platform::Existing::regular ||
      place.reach(options.directory, name, true) != platform::Existing::regular) {
    return false;
  }
  const platform::PlaceHolds holds = platform::place_holds(place);
  // Both names already lead to the same file, as after an earlier run, so there is nothing to do.
  if (holds == platform::PlaceHolds::regular && platform::same_file(existing, place)) {
    result.outcome = FileOutcome::identical;
    return true;
  }
  // Anything else there is compared (or replaced) as a copy would be.
  if (holds != platform::PlaceHolds::nothing) return false;
  // Asks for no replacement, so a name that appears after the check above is not meant to be
  // overwritten.
  if (!platform::make_hard_link(existing, place, false)) return false;
  result.outcome = FileOutcome::extracted;
  return true;
}

}  // namespace tolvu
