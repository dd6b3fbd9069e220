#pragma once
// The tolvu library: compress files into an archive, extract or compare one.
// Every call codes its own stream with a codec of its own, so calls may run
// at once on different threads. Nothing here prints or exits: what happens
// is reported to the ArchiveEvents the caller passes, and the return value
// is the run's status.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolvu/filter_type.h"
#include "tolvu/problem.h"
#include "tolvu/version.h"

namespace tolvu {

// How a stored file ended up.
enum class FileOutcome {
  compressed,   // coded into the archive
  extracted,    // written under its stored name
  identical,    // an existing file equal to the stored one
  differs,      // an existing file that differs (first_difference says where)
  longer,       // an existing file with more bytes than the stored one
  incomplete,   // the stored data ended before the file did
  not_written,  // writing the extracted file failed
  skipped,      // not restored (unsafe name, or it could not be created)
  tested,       // decoded and its checksum matched (test only)
  damaged,      // decoded, but its checksum does not match: not restored
  // An existing directory, link or FIFO that is not the stored one (a
  // problem says how); it is left as it is.
  entry_differs,
};

struct FileResult {
  FileOutcome outcome = FileOutcome::compressed;
  int64_t packed_bytes = 0;      // compressed: coded bytes of this file
  int64_t first_difference = 0;  // differs: offset of the first differing byte
  int existing_byte = 0;         // differs: the existing file's byte there (-1 at its end)
  int stored_byte = 0;           // differs: the archive's byte there (-1 when the data ended)
  bool verified = false;         // its checksum was checked and matched
  bool entry = false;            // a directory, link or FIFO, not a file
};

struct RunSummary {
  bool compressing = true;
  bool testing = false;
  int64_t files = 0;           // files stored, or restored (tested) without fault
  int64_t failed_files = 0;    // files not restored, damaged or incomplete
  int64_t verified_files = 0;  // of the restored or tested files, those whose checksum was checked
  int64_t file_bytes = 0;      // total of the stored sizes
  int64_t archive_bytes = 0;   // size of the archive
  int64_t elapsed_ms = 0;
  int threads = 1;       // threads that coded (segments at once)
  int64_t segments = 0;  // coded streams of a segmented archive; 0 for one stream
};

// How far a run is, over every stream it codes at once: for a status line,
// which the per-file progress cannot give when several files are coded
// together.
struct RunProgress {
  int64_t bytes = 0;  // of total, coded (or decoded) so far, all streams together
  // Bytes the run's streams code (or decode) in all: coded input, so a
  // stored form counts its inflated data, a copy nothing, and a selection
  // what its streams decode up to its last file.
  int64_t total = 0;
  int threads = 1;       // streams coded at once
  int64_t segments = 0;  // coded streams of a segmented archive; 0 for one stream
};

// Where a run's count stands: the percent done (100 only once all of it is
// counted), the rate measured so far, and the seconds left at that rate
// (-1 while nothing is counted, so there is no rate yet).
struct RunEstimate {
  int percent = 0;
  double bytes_per_second = 0;
  int64_t seconds_left = -1;
};
RunEstimate estimate_run(const RunProgress& run, int64_t elapsed_ms);

// The caller's sink. Calls arrive in order on the calling thread.
class ArchiveEvents {
 public:
  virtual ~ArchiveEvents() = default;
  // A stored file is about to be coded (its header size and name).
  virtual void file_started(int64_t size, std::string_view name) = 0;
  // A fragment of what is found while coding the current file (an image's
  // dimensions, the filter that took it), in the order it is found.
  virtual void note(std::string_view text) = 0;
  // The current file is done.
  virtual void file_finished(std::string_view name, const FileResult& result) = 0;
  // Something that went wrong: its code, and the line that says it.
  virtual void problem(const Problem& problem) = 0;
  // Bytes of the current file coded so far, every 16 KB.
  virtual void progress(int64_t bytes) = 0;
  // A whole line of information about the archive (not a fault).
  virtual void info(std::string_view) {}
  // The run is about to code this many bytes of files in all (for a
  // progress display).
  virtual void started(int64_t) {}
  // The run's count moved: once as coding starts, then as any of its
  // streams reports progress (every 16 KB of some stream at most) or
  // finishes a file, whichever file is being reported.
  virtual void run_progress(const RunProgress&) {}
  // The run is over: totals for the statistics line.
  virtual void finished(const RunSummary& summary) = 0;
};

// A file as the system knows it (stat's st_dev and st_ino), whatever names
// lead to it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool set = false;  // false: no file
};

// The regular file behind a stream (which a walk of the inputs could meet);
// unset for a pipe, a terminal or anything else no walk stores.
FileIdentity identity_of(std::FILE* file);

// The archive at path is encrypted (its first bytes say so): reading it
// takes its passphrase.
bool is_encrypted_archive(const std::string& path);

// Why an archive written under no name (or a temporary one) could not take
// its name, from the errno of the failed commit: the name is taken, or the
// call's reason.
Problem commit_problem(const std::string& archive_path, int error);

// Events nobody hears: for a look at an archive whose findings the caller
// reads from the result alone.
class SilentEvents final : public ArchiveEvents {
 public:
  void file_started(int64_t, std::string_view) override {}
  void note(std::string_view) override {}
  void file_finished(std::string_view, const FileResult&) override {}
  void problem(const Problem&) override {}
  void progress(int64_t) override {}
  void finished(const RunSummary&) override {}
};

struct CompressOptions {
  int level = 4;  // 0 (store) to 9
  // 1: one coded stream, the archive every reader of the format reads
  // (files must total less than 2 GB; beyond that a segmented archive is
  // written and an info line says so). N > 1: a segmented archive, its files
  // coded as up to N independent streams at once, each by a thread of its
  // own; 0: as many as there are processors. N is lowered to what fits in
  // half the physical memory at the level's memory per stream; an info line
  // gives the number used. The same files and number give the same bytes.
  // kAutomaticThreads: 0 for inputs of 32 MB or more, else 1 (what the
  // command line takes without -T).
  static constexpr int kAutomaticThreads = -1;
  int threads = 1;
  // The names are read relative to this directory (the current one when
  // empty) and stored as given.
  std::string directory;
  // Names left out, as fnmatch patterns matched against the whole name
  // given or found and against each of its components (a directory that
  // matches is not walked).
  std::vector<std::string> exclude;
  // The file the archive is being written to, when the names could reach
  // it (an archive on standard output redirected into the tree stored, say):
  // an input that is this file is left out and reported, never stored while
  // it grows. The caller fills it from fstat of the archive stream; unset,
  // nothing is compared.
  FileIdentity archive_identity;
  // Deflate streams in the files (ZIP and its kin, gzip, PNG, PDF, zlib
  // anywhere) are coded from the data they inflate to and rebuilt exactly
  // at extraction. Only a segmented archive holds them so: when a stream
  // pays, the archive is segmented even with threads 1 (one segment).
  bool recompress = false;
  // The one-stream form every reader of the format reads, whatever the
  // input: one stream (threads 1), deflate data kept as it is, at most 2 GB
  // of files; symbolic links, FIFOs and empty directories are left out (one
  // message each) and hard links stored as files. Otherwise a tree that
  // holds any of them is written segmented (one segment with threads 1).
  bool single_stream = false;
  // A segmented archive in the form tolvu wrote before its catalog: header
  // lines, a trailer after each segment, an index at the end (what readers
  // of that time read). Otherwise the files are described by a catalog at
  // the end, coded and kept twice.
  bool indexed = false;
  // Owner and group (numbers and names) of every file and entry, kept in a
  // segmented archive. Off: the archive's bytes do not depend on who owns
  // the files on this machine.
  bool owners = true;
  // Extended attributes of files and directories (user.*, the POSIX ACLs
  // system.posix_acl_access and _default, and trusted.* and security.* as
  // far as this process may read them; security.selinux is the machine's
  // label and left out), kept in a segmented archive, which they make the
  // archive. A symbolic link's and a FIFO's are not kept.
  bool xattrs = true;
  // Besides the names: the bytes of this stream, to its end (standard
  // input, say), stored as a regular file named stream_name (a safe
  // relative name). The header that opens an archive gives every file's
  // size before any is coded, so the stream is first copied, a block at a
  // time, into a temporary file without a name in spool_directory (TMPDIR
  // when empty): memory stays bounded whatever its length, and the copy is
  // gone when the run ends, however it ends. Null: no stream. Taken by
  // compress_archive only (a version adds the files named).
  std::FILE* stream_input = nullptr;
  std::string stream_name;
  std::string spool_directory;
  // Encrypted (compress_archive; update_archive when it makes the archive):
  // the catalogued form sealed under a key derived from passphrase
  // (Argon2id; key_passes and key_memory its cost, 0: 4 passes over 256
  // MiB, about half a second). update_archive adds to an encrypted archive
  // with the passphrase it was made with. The caller keeps the passphrase
  // (in locked memory) for the run; the library copies it nowhere.
  bool encrypt = false;
  std::span<const uint8_t> passphrase;
  uint64_t key_passes = 0;
  uint64_t key_memory = 0;
};

struct ExtractOptions {
  // Stored names are restored (or compared) relative to this directory;
  // the current one when empty.
  std::string directory;
  // For an encrypted archive: its passphrase (kept by the caller).
  std::span<const uint8_t> passphrase;
  // Decode and check every file without writing any.
  bool test_only = false;
  // Replace an existing regular file with the stored one (once the stored
  // one is complete and checked) instead of comparing the two.
  bool force = false;
  // When not empty, only these stored names (and what is below a name that
  // is a directory) are restored; a name that matches nothing is reported.
  std::vector<std::string> selection;
  // The segments of a segmented archive are decoded on up to this many
  // threads at once; 0: one per processor. Lowered, as for compression, to
  // what fits in half the physical memory.
  int threads = 0;
  // The version to read of an archive that versions were added to: a
  // number, or a time (see --at in the manual); empty for the newest.
  std::string version;
  // Running as root, files and entries get the owner and group the archive
  // holds (by name where this machine has the name, else by number), as
  // tar does; false: they stay the extracting user's. Nobody else can
  // give files away, so for them nothing is tried.
  bool same_owner = true;
  // Files and directories get the extended attributes the archive holds,
  // each set on the open output before it takes its name (a directory's
  // with its mode). trusted.* and security.* need root: for anyone else
  // each is said and skipped, not a failure; any other that cannot be set
  // fails the file. false: none is set.
  bool xattrs = true;
  // A directory of the archive that exists already gets the stored mode,
  // time (and, as above, owner) once everything in it is restored, as one
  // this run made does, so that a run that was cut short and is run again
  // leaves every directory as stored; false keeps existing ones as they are
  // (--no-overwrite-dir).
  bool overwrite_directories = true;
  // When set, the selected files' bytes are written to this stream, one
  // after another in storing order, instead of into files (tar -O): each
  // is decoded into a temporary file in TMPDIR and written out once every
  // piece of it matched its checksum (a stored form is checked as it is
  // rebuilt, at its end); nothing is made on disk, directories, links and
  // FIFOs are passed over, and a file that fails is reported and not
  // written.
  std::FILE* to_stream = nullptr;
};

// Each returns the run's status: ok when everything was stored or restored,
// else the code of the first problem (every problem is also reported).
// Compresses the named files into a new archive at archive_path.
Status compress_archive(const std::string& archive_path, const std::vector<std::string>& names,
                        const CompressOptions& options, ArchiveEvents& events);

// Extracts the archive at archive_path; a file that already exists is
// compared with the stored copy instead. Where the archive carries
// checksums, every file is checked as it completes: a damaged file is
// reported and not left on disk.
Status extract_archive(const std::string& archive_path, const ExtractOptions& options, ArchiveEvents& events);

// The same over open streams: the archive is written to (read from) the
// stream, which the caller keeps and closes. archive_name is used in
// messages only.
Status compress_archive(std::FILE* archive, const std::string& archive_name, const std::vector<std::string>& names,
                        const CompressOptions& options, ArchiveEvents& events);
Status extract_archive(std::FILE* archive, const std::string& archive_name, const ExtractOptions& options,
                       ArchiveEvents& events);

// Adds to the archive at archive_path a version holding the named files as
// they are now: files that did not change (same size, time and checksum)
// are taken from the archive as they are, new and changed ones coded into
// segments written after its end (at options.level; a negative level: the
// level of the archive's newest version), files no longer there recorded
// as deleted. Nothing before the archive's end is ever rewritten; a run
// that fails leaves it as it was. An archive of the one-stream form becomes
// the first version as it is.
Status update_archive(const std::string& archive_path, const std::vector<std::string>& names,
                      const CompressOptions& options, ArchiveEvents& events);

// What an entry of a listing is.
enum class EntryType : uint8_t { file, directory, symbolic_link, fifo };

// One entry of an archive's header, with what its trailer says of it; or,
// after the files, something else the tree held (a directory, a link, a
// FIFO, from the index).
struct ArchiveEntry {
  EntryType entry_type = EntryType::file;
  int64_t size = 0;
  std::string name;
  bool has_details = false;  // the rest is known (from the trailer)
  int64_t packed_bytes = 0;
  FilterType type = FilterType::none;  // from the type byte (of a stored form's body)
  uint16_t mode = 0;
  int64_t mtime_seconds = 0;
  // Deflate streams held inflated (a stored form); 0 for a file stored as
  // it is. Known from the index, with or without details.
  uint32_t inflated_streams = 0;
  // A copy of an earlier file (stored once): that file's name, else empty.
  std::string copy_of;
  // A second name of an earlier file (a hard link): that file's name
  // (copy_of is empty then), else empty.
  std::string link_to;
  // A symbolic link's text.
  std::string target;
};

// One version of an archive.
struct ArchiveVersionInfo {
  uint32_t number = 1;
  int64_t time = -1;   // seconds since the epoch; -1 when not recorded
  uint32_t added = 0;  // files new in it (for the first: all of them)
  uint32_t changed = 0;
  uint32_t deleted = 0;
  int64_t files = 0;  // files in it
  int64_t bytes = 0;  // archive bytes it added
};

// What a listing says of the archive as a whole.
struct ArchiveListing {
  // For an encrypted archive: its passphrase (kept by the caller).
  std::span<const uint8_t> passphrase;
  int level = 4;
  int64_t segments = 0;  // coded streams of a segmented archive; 0 for one stream
  // Asked: the version to list (as ExtractOptions::version). Given: the
  // one listed and every version, oldest first (one for an archive no
  // version was added to).
  std::string version;
  uint32_t version_listed = 1;
  std::vector<ArchiveVersionInfo> versions;
  // The newest version does not read and an earlier one was listed (the
  // listing is not ok, and said why, yet describes that version).
  bool listed_earlier = false;
};

// Reads the header of the archive at archive_path into entries, with the
// details its checksums give when they are intact. Not ok (reported) when it
// is not a complete tolvu header.
Status list_archive(const std::string& archive_path, std::vector<ArchiveEntry>& entries, int& level,
                    ArchiveEvents& events);
Status list_archive(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries, int& level,
                    ArchiveEvents& events);
// The same, with the level and the number of segments in listing.
Status list_archive(const std::string& archive_path, std::vector<ArchiveEntry>& entries, ArchiveListing& listing,
                    ArchiveEvents& events);
Status list_archive(std::FILE* archive, const std::string& archive_name, std::vector<ArchiveEntry>& entries,
                    ArchiveListing& listing, ArchiveEvents& events);

// True when the stored name is selected: no selection, the name itself, a
// name below a selected directory, or a name (or a directory above it) that
// a selection entry holding *, ? or [...] matches as a glob ('*' crossing
// '/'); marks in matched each selection entry that matches.
bool name_selected(const std::string& name, const std::vector<std::string>& selection, std::vector<bool>& matched);

// True when line (without its line end) is the first line of a tolvu
// archive of either form.
bool is_archive_first_line(const std::string& line);

}  // namespace tolvu
