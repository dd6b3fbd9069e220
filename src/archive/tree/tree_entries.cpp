/*
 * Collects what a tree holds besides file contents, and hands it on for an archive index or for
 * messages. scan_tree looks at the entries first and the regular files second, filling one
 * TreeScan whose vectors run parallel to tree.entries or to files; positions in them serve as
 * references, so neither list may be reordered afterwards. add_hard_links then needs the
 * first_name it recorded, together with the copies known to the caller, while report_left_out and
 * tree_reason only read the scan. An entry that cannot be kept is reported and skipped rather than
 * ending the scan.
 */
#include "archive/tree/tree_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

#include "archive/content/content_hash.h"
#include "archive/format/single_stream_header.h"
#include "platform/extended_attributes.h"
#include "platform/file_owner.h"
#include "platform/report.h"

namespace tolvu {

namespace {

// Distinct owners, each entered once.
class OwnerTable {
 public:
  // Keeps a reference to the tree, which must outlive the table.
  OwnerTable(bool wanted, IndexedTree& tree) : wanted_(wanted), tree_(tree) {}
  uint32_t of(const struct stat& info) {
    if (!wanted_) return kNoOwner;
    const auto key = std::pair{static_cast<uint32_t>(info.st_uid), static_cast<uint32_t>(info.st_gid)};
    // The size of owners before the push is the place the new owner will get, so index and vector
    // agree. User and group pairs (0,0), (1000,1000), (0,0) give 0, 1, 0.
    const auto [at, fresh] = known_.try_emplace(key, static_cast<uint32_t>(tree_.owners.size()));
    if (fresh) {
      IndexedOwner owner{key.first, key.second, names_.user(key.first), names_.group(key.second)};
      // A name longer than a reader takes is as good as none.
      if (owner.user.size() > kLongestOwnerName) owner.user.clear();
      if (owner.group.size() > kLongestOwnerName) owner.group.clear();
      tree_.owners.push_back(std::move(owner));
    }
    return at->second;
  }

 private:
  bool wanted_;
  IndexedTree& tree_;
  platform::OwnerNames names_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> known_;
};

EntryKind kind_of(platform::NodeType type) {
  switch (type) {
    case platform::NodeType::symbolic_link: return EntryKind::symbolic_link;
    case platform::NodeType::fifo: return EntryKind::fifo;
    // Every other type passes as a directory here; scan_tree then compares the kind with what
    // lstat says and drops a mismatch.
    default: return EntryKind::directory;
  }
}

// Every directory above a stored name ("a/b/c" gives "a" and "a/b").
std::set<std::string> directories_above(const std::vector<HeaderFile>& files) {
  std::set<std::string> above;
  for (const HeaderFile& file : files) {
    for (size_t slash = file.name.find('/'); slash != std::string::npos; slash = file.name.find('/', slash + 1)) {
      above.insert(file.name.substr(0, slash));
    }
  }
  return above;
}

// The extended attributes of what lstat saw at path (a regular file or a
// directory), read on its own descriptor: a name swapped for something
// else since gives none, as does one that does not open (a file is then
// said when it is read).
void attributes_of(const std::string& path, const std::string& stored, const struct stat& seen, bool directory,
                   uint32_t item, std::vector<AttributedItem>& out, ArchiveEvents& events, bool& left_out) {
  // O_NOFOLLOW refuses a symbolic link put in place of the file, and O_NONBLOCK keeps open from
  // waiting for a writer should a FIFO stand there now.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return;
  struct stat info;
  std::vector<platform::ExtendedAttribute> attributes;
  std::vector<std::string> too_long;
  // Device and inode together identify a file, so a match means the descriptor is of what lstat
  // saw.
  const bool same = fstat(fd, &info) == 0 && info.st_dev == seen.st_dev && info.st_ino == seen.st_ino;
  const bool read = same && platform::read_extended_attributes(fd, attributes, too_long);
  close(fd);
  // Silent for a file that was swapped; only the right file with unreadable attributes counts as
  // left out.
  if (same && !read) {
    events.problem(make_problem(ErrorCode::input_skipped, stored + ": its extended attributes (unreadable)"));
    left_out = true;
  }
  for (const std::string& name : too_long) {
    events.problem(make_problem(ErrorCode::input_skipped, stored + ": extended attribute " + name + " (too long)"));
    left_out = true;
  }
  if (!attributes.empty()) out.push_back({item, std::move(attributes)});
}

}  // namespace

TreeScan scan_tree(const std::vector<InputEntry>& entries, const std::vector<HeaderFile>& files, bool owners,
                   bool xattrs, ArchiveEvents& events, bool& left_out, size_t longest_name) {
  TreeScan scan;
  OwnerTable table(owners, scan.tree);
  const std::set<std::string> holding = directories_above(files);
  for (const InputEntry& input : entries) {
    struct stat info;
    errno = 0;
    if (lstat(input.path.c_str(), &info) != 0) {
      events.problem(system_problem(ErrorCode::input_missing, input.stored));
      left_out = true;
      continue;
    }
    if (input.stored.size() > longest_name) {
      events.problem(make_problem(ErrorCode::name_too_long, input.stored));
      left_out = true;
      continue;
    }
    IndexedEntry entry;
    entry.kind = kind_of(input.type);
    // What it is now, not what the walk saw: a name replaced since is taken
    // as what it has become, or left out.
    const bool as_walked = (entry.kind == EntryKind::directory && S_ISDIR(info.st_mode)) ||
                           (entry.kind == EntryKind::symbolic_link && S_ISLNK(info.st_mode)) ||
                           (entry.kind == EntryKind::fifo && S_ISFIFO(info.st_mode));
    if (!as_walked) {
      events.problem(make_problem(ErrorCode::input_skipped, input.stored + ": changed while it was looked at"));
      left_out = true;
      continue;
    }
    if (entry.kind == EntryKind::symbolic_link) {
      // readlink cuts a long text silently and adds no terminating zero. The room past the limit
      // lets a text that is too long show as a length above kLongestLinkTarget instead of passing
      // as a whole one.
      char target[kLongestLinkTarget + 2];
      const ssize_t length = readlink(input.path.c_str(), target, sizeof target);
      if (length <= 0 || static_cast<size_t>(length) > kLongestLinkTarget) {
        events.problem(make_problem(ErrorCode::input_skipped,
                                    input.stored + ": symbolic link text too long or unreadable"));
        left_out = true;
        continue;
      }
      entry.target.assign(target, static_cast<size_t>(length));
    }
    entry.mode = static_cast<uint16_t>(info.st_mode & 07777);
    entry.mtime_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    entry.mtime_nanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
    entry.owner = table.of(info);
    entry.name = input.stored;
    // Only stored files make a directory count as held: with "a/b" and no file in either, both "a"
    // and "a/b" are empty.
    const bool empty = entry.kind == EntryKind::directory && !holding.count(entry.name);
    scan.symbolic_links += entry.kind == EntryKind::symbolic_link;
    scan.fifos += entry.kind == EntryKind::fifo;
    scan.empty_directories += empty;
    // Pushed once for each entry kept, after the last skip above, so it stays parallel to
    // tree.entries.
    scan.empty_directory.push_back(empty);
    // A symbolic link's and a FIFO's attributes are not kept.
    if (xattrs && entry.kind == EntryKind::directory) {
      // The entry is not pushed yet, so the current size is the index it will have.
      attributes_of(input.path, input.stored, info, true, static_cast<uint32_t>(scan.tree.entries.size()),
                    scan.tree.entry_attributes, events, left_out);
    }
    scan.tree.entries.push_back(std::move(entry));
  }
  // A file that is gone or no longer regular keeps these defaults, and the loop below passes over
  // it without a report.
  scan.first_name.assign(files.size(), -1);
  scan.modes.assign(files.size(), 0644);
  scan.mtime_seconds.assign(files.size(), 0);
  scan.mtime_nanoseconds.assign(files.size(), 0);
  if (owners) scan.tree.file_owners.assign(files.size(), kNoOwner);
  std::map<std::pair<uint64_t, uint64_t>, int32_t> first;
  for (size_t f = 0; f < files.size(); ++f) {
    struct stat info;
    if (lstat(files[f].path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    scan.modes[f] = static_cast<uint16_t>(info.st_mode & 07777);
    scan.mtime_seconds[f] = static_cast<int64_t>(info.st_mtim.tv_sec);
    scan.mtime_nanoseconds[f] = static_cast<uint32_t>(info.st_mtim.tv_nsec);
    if (owners) scan.tree.file_owners[f] = table.of(info);
    if (xattrs) {
      attributes_of(files[f].path, files[f].name, info, false, static_cast<uint32_t>(f), scan.tree.file_attributes,
                    events, left_out);
    }
    // A file with one link has no second name, so it need not enter the map.
    if (info.st_nlink < 2) continue;
    const auto [at, fresh] = first.try_emplace(std::pair{static_cast<uint64_t>(info.st_dev),
                                                         static_cast<uint64_t>(info.st_ino)},
                                               static_cast<int32_t>(f));
    // The map keeps the lowest index of each inode. If files 2, 5 and 7 are one file, first_name
    // is 2 for both 5 and 7, and hard_links rises by 2.
    if (!fresh) {
      scan.first_name[f] = at->second;
      ++scan.hard_links;
    }
  }
  scan.attributed = static_cast<int64_t>(scan.tree.file_attributes.size() + scan.tree.entry_attributes.size());
  return scan;
}

void add_hard_links(TreeScan& scan, const std::vector<HeaderFile>& files, std::vector<int32_t>& copy_source,
                    std::vector<IndexedCopy>& copies) {
  for (size_t f = 0; f < files.size(); ++f) {
    const int32_t target = scan.first_name[f];
    if (target < 0) continue;
    if (copy_source[f] < 0) {
      // Bytes that differ now (the file changed between two reads) are
      // stored apart; only an empty file is made a copy here.
      if (files[f].size != 0 || files[static_cast<size_t>(target)].size != 0) continue;
      // Looks past a target that is itself a copy to that copy's source: if 5 is already a copy of
      // 2 and 7 is a second name of 5, then 7 becomes a copy of 2.
      const int32_t source = copy_source[static_cast<size_t>(target)] >= 0 ? copy_source[static_cast<size_t>(target)]
                                                                           : target;
      // The digest of a hash that was fed nothing is the checksum of an empty file.
      const IndexedCopy copy{static_cast<uint32_t>(f), static_cast<uint32_t>(source),
                             ContentHash().digest(),   scan.modes[f],
                             scan.mtime_seconds[f],    scan.mtime_nanoseconds[f]};
      // Inserting at the upper bound keeps copies in file order, provided it came in sorted.
      copies.insert(std::upper_bound(copies.begin(), copies.end(), copy,
                                     [](const IndexedCopy& a, const IndexedCopy& b) { return a.file < b.file; }),
                    copy);
      copy_source[f] = source;
    }
    // The link points to the first name, not to the copy's source: in the case above it goes from
    // 7 to 5.
    scan.tree.links.push_back({static_cast<uint32_t>(f), static_cast<uint32_t>(target)});
  }
}

void report_left_out(const TreeScan& scan, const std::vector<HeaderFile>& files, ArchiveEvents& events,
                     bool& left_out) {
  for (size_t i = 0; i < scan.tree.entries.size(); ++i) {
    const IndexedEntry& entry = scan.tree.entries[i];
    if (entry.kind == EntryKind::symbolic_link) {
      events.problem(make_problem(ErrorCode::input_skipped, entry.name + ": symbolic link"));
    } else if (entry.kind == EntryKind::fifo) {
      events.problem(make_problem(ErrorCode::input_not_regular, entry.name));
    } else if (scan.empty_directory[i]) {
      events.problem(make_problem(ErrorCode::input_skipped, entry.name + ": empty directory"));
    } else {
      // A directory with stored files below it is not a loss and must not set left_out.
      continue;
    }
    left_out = true;
  }
  for (const AttributedItem& item : scan.tree.file_attributes) {
    // item indexes files here, but tree.entries in the loop below.
    events.problem(make_problem(ErrorCode::input_skipped, files[item.item].name + ": its extended attributes"));
    left_out = true;
  }
  for (const AttributedItem& item : scan.tree.entry_attributes) {
    events.problem(make_problem(ErrorCode::input_skipped,
                                scan.tree.entries[item.item].name + ": its extended attributes"));
    left_out = true;
  }
}

std::string tree_reason(const TreeScan& scan) {
  std::string reason;
  const auto count = [&](int64_t n, const char* one, const char* many) {
    // Zero counts are left out, so a scan without any of these gives an empty text; one hard link
    // and three FIFOs give "1 hard link, 3 FIFOs".
    if (n == 0) return;
    if (!reason.empty()) reason += ", ";
    reason += format_message("%lld %s", static_cast<long long>(n), n == 1 ? one : many);
  };
  count(scan.symbolic_links, "symbolic link", "symbolic links");
  count(scan.empty_directories, "empty directory", "empty directories");
  count(scan.hard_links, "hard link", "hard links");
  count(scan.fifos, "FIFO", "FIFOs");
  count(scan.attributed, "file or directory with extended attributes", "files or directories with extended attributes");
  return reason;
}

}  // namespace tolvu
