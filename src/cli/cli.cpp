#include "cli/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "cli/command_words.h"
#include "cli/console_events.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "codec/level_memory.h"
#include "platform/output_file.h"
#include "platform/passphrase_input.h"
#include "platform/pending_file.h"
#include "platform/report.h"
#include "platform/secret_bytes.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "tolvu/archive.h"
#include "tolvu/spread.h"
#include "tolvu/version.h"

namespace tolvu {

namespace {

// A descriptor 0, 1 or 2 closed by the caller (>&-) would be the next one
// open() returns, and the archive would get the lines meant for standard
// output. /dev/null opened the wrong way round takes the place, so that
// every write (read) there fails and is reported instead.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) close(held);  // a lower one is still closed; nothing to hold it then
  }
}

// As ls does: what was to be printed on standard output and is lost (a
// full disk, a closed descriptor) fails the run, said on standard error.
// seen: the errno of a write that failed before (0: none); else the last
// flush, here, says why.
int checked_output(int status, int seen = 0) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (flushed && !seen) return status;
  std::fprintf(stderr, "tolvu: standard output: %s\n", std::strerror(seen ? seen : errno ? errno : EIO));
  return 1;
}

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "tolvu %s: context-mixing file archiver\n"
               "\n"
               "To compress into a new ARCHIVE (it must not exist; '-' writes to standard output):\n"
               "  tolvu [-0..-9] [-T N] [-C DIR] [--exclude=PATTERN] [-q] ARCHIVE FILE|DIRECTORY...\n"
               "  tolvu [-0..-9] [-T N] [-C DIR] [--null] [-q] ARCHIVE    names from standard input\n"
               "  some-command | tolvu [-0..-9] --stdin-name=NAME ARCHIVE [FILE...]   its output as the file NAME\n"
               "To extract or compare (a file that exists is compared, or replaced with -f; '-' reads standard\n"
               "input; a NAME selects a file, a directory or, with * ? [...], what the pattern matches):\n"
               "  tolvu [-C DIR] [-f] [-q] [--at=V] ARCHIVE [NAME...]\n"
               "  tolvu -O [-q] ARCHIVE [NAME...]          the files' bytes to standard output, in storing order\n"
               "To test every stored file against its checksum, writing nothing:\n"
               "  tolvu -t [-C DIR] [-q] [--at=V] ARCHIVE [NAME...]\n"
               "To add the files as they are now to ARCHIVE as a new version (made when it does not exist;\n"
               "unchanged files are not coded again, earlier versions stay as they were):\n"
               "  tolvu -u [-0..-9] [-T N] [-C DIR] [--exclude=PATTERN] [-q] ARCHIVE FILE|DIRECTORY...\n"
               "To list the stored files (or those the names select), or the versions:\n"
               "  tolvu -l [--at=V] ARCHIVE [NAME...]     tolvu -l --versions ARCHIVE\n"
               "To spread the coding over processes or machines (doc/cluster.md; segments count from 0):\n"
               "  tolvu --plan=N [-0..-9] [-C DIR] [--exclude=PATTERN] PLAN FILE|DIRECTORY...\n"
               "  tolvu --code-segment=K PLAN SEGMENT      then: tolvu --join PLAN ARCHIVE SEGMENT...\n"
               "and the extraction: tolvu --list-segments ARCHIVE, tolvu --decode-segment=K [-C DIR] ARCHIVE\n"
               "on each machine, then tolvu --join-pieces [-C DIR] ARCHIVE for the files in several segments\n"
               "('-' as PLAN or ARCHIVE: standard output for --plan, standard input otherwise).\n"
               "\n"
               "Options:\n"
               "  -0 ... -9            level (default -4): -0 stores, -1 to -3 are faster, -4 to -9 smaller\n"
               "  -T N, --threads=N    code up to N streams in parallel (0: one per core; without -T,\n"
               "                       inputs of 32 MB or more take -T0, smaller ones -T1)\n"
               "  -C DIR               compress names, or extract, compare or test, relative to DIR\n"
               "  -t, --test           test instead of extracting\n"
               "  -l, --list           list instead of extracting (and say the level and segments)\n"
               "  --exclude=PATTERN    compress no name that PATTERN matches, whole or in one component\n"
               "  --null               names on standard input end with NUL (find -print0), not a line feed\n"
               "  --no-recompress      keep deflate data (ZIP, JAR, gzip, PNG, PDF...) as it is: by default\n"
               "                       it is coded from the data it holds and rebuilt exactly, which makes\n"
               "                       the archive segmented (tolvu segments -N) where a stream pays\n"
               "  --single-stream      write the one-stream form every reader reads (up to 2 GB, -T1, deflate\n"
               "                       data kept as it is), leaving out links, FIFOs and empty directories\n"
               "                       (which otherwise make the archive segmented) and storing hard links\n"
               "                       as files\n"
               "  --encrypt            compressing, or -u making the archive: encrypt it (names, sizes and\n"
               "                       content; XChaCha20-Poly1305 under a key from the passphrase by\n"
               "                       Argon2id), asking for a new passphrase twice; an encrypted archive is\n"
               "                       read, and -u adds to it, with its passphrase\n"
               "  --password-file=FILE the passphrase is FILE's first line (instead of the terminal)\n"
               "  --password-fd=N      the passphrase is read from descriptor N (instead of the terminal)\n"
               "  --indexed            a segmented archive in the form before catalogs (header lines, a trailer\n"
               "                       per segment, an index), which tolvu 0.8 and earlier read; also for\n"
               "                       --join\n"
               "  --no-same-owner      compressing: store no owners; extracting as root: restore none\n"
               "  --no-xattrs          compressing: store no extended attributes or ACLs; extracting: set none\n"
               "  --stdin-name=NAME    store standard input, to its end, as the file NAME (copied first to a\n"
               "                       temporary file beside ARCHIVE, or in TMPDIR for '-')\n"
               "  -O, --to-stdout      extracting: write the selected files' bytes to standard output, one\n"
               "                       after another, each once its checksum matched; lines go to stderr\n"
               "  -u, --update         add a version (a level gives the new data's; default the archive's)\n"
               "  --versions           with -l: list the versions (number, date, files, added, changed...)\n"
               "  --at=V               extract, test or list version V: a number, or the newest version\n"
               "                       written by a time (YYYY-MM-DD[ HH:MM[:SS]], or @SECONDS);\n"
               "                       --version=V is its older name\n"
               "  -f, --force          extracting: replace existing files instead of comparing them\n"
               "  --no-overwrite-dir   extracting: keep the mode, owner and time of directories that exist\n"
               "                       already (by default they get the stored ones, as made ones do)\n"
               "  -q                   print errors only (no file lines, no status line)\n"
               "  --plan=N             plan the files for N segments (as -T N would) and write PLAN\n"
               "  --code-segment=K     code segment K of PLAN into SEGMENT, refusing files changed since\n"
               "  --join               write ARCHIVE from PLAN and all its SEGMENTs (nothing coded again):\n"
               "                       the archive tolvu -T N writes of the same files\n"
               "  --list-segments      per segment: coded bytes, pieces, files whole in it, files in pieces\n"
               "  --decode-segment=K   extract the files segment K holds whole; keep its pieces of the\n"
               "                       others in DIR/.tolvu-pieces\n"
               "  --join-pieces        extract the files in several segments from DIR/.tolvu-pieces\n"
               "  -h, --help           print this text\n"
               "  -V, --version        print the version (--version only as the one argument)\n"
               "Options may come before or after ARCHIVE and the names, grouped as -q5; '--' ends them.\n"
               "\n"
               "Memory at each level (peak, to compress and to extract alike; inputs under 1 MB take less):\n",
               TOLVU_VERSION);
  for (int level = 0; level <= 9; ++level) {
    std::fprintf(out, "  -%d %5d MB%s", level, level_memory_mb(level), level % 5 == 4 ? "\n" : "");
  }
  std::fprintf(out, "\nExit status: 0 when every file was stored, restored or verified; 1 otherwise (an input left\n"
                    "out, a file that differs, a name not in the archive, a damaged archive...).\n");
}

// Names one per line, a CR before the LF dropped, or with --null each
// ended by a NUL (as find -print0 writes them); the last one counts without
// its end. An empty name is skipped, so that what follows a blank line is
// still stored. A NUL in a list of lines means the list is of the other
// kind: false then. Any other byte is part of the name (the library refuses
// what the header cannot carry).
bool read_names(std::FILE* in, bool null_separated, std::vector<std::string>& names) {
  const int end = null_separated ? '\0' : '\n';
  std::string name;
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF || c == end) {
      if (!null_separated && !name.empty() && name.back() == '\r') name.pop_back();
      if (!name.empty()) names.push_back(name);
      name.clear();
      if (c == EOF) return true;
      continue;
    }
    if (c == '\0') return false;
    name += static_cast<char>(c);
  }
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// True when the file starts as a tolvu archive of either layout.
bool is_tolvu_archive(const std::string& path) {
  std::FILE* file = platform::open_regular_file(path);  // never waits on a FIFO
  if (!file) return false;
  char start[64] = {};
  const bool read = std::fgets(start, sizeof start, file) != nullptr;
  std::fclose(file);
  if (!read) return false;
  std::string line = start;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return is_archive_first_line(line);
}

// Empty when dir can be used with -C, else why not. When it is missing it
// will do for extracting (it is made) but not for compressing.
std::string unusable_directory(const std::string& dir, bool compressing) {
  struct stat info;
  if (lstat(dir.c_str(), &info) != 0) {
    if (errno == ENOENT && !compressing) return "";
    return "-C " + platform::system_error_text(dir.c_str());
  }
  if (S_ISLNK(info.st_mode) && stat(dir.c_str(), &info) != 0) {
    // Said plainly: mkdir's "File exists" for a dangling link misleads.
    const int reason = errno;
    char target[4096];
    const ssize_t length = readlink(dir.c_str(), target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    return "-C " + dir + ": a symbolic link to " + target +
           (reason == ENOENT ? std::string(", which does not exist") : std::string(": ") + std::strerror(reason));
  }
  if (!S_ISDIR(info.st_mode)) return "-C " + dir + ": not a directory";
  return "";
}

// False (said) when -C names a directory that cannot be used.
bool directory_usable(const Command& command, bool compressing) {
  if (command.directory.empty()) return true;
  const std::string unusable = unusable_directory(command.directory, compressing);
  if (unusable.empty()) return true;
  std::fprintf(stderr, "tolvu: %s\n", printable(unusable).c_str());
  return false;
}

const char* type_name(FilterType type) {
  switch (type) {
    case FilterType::x86: return "x86";
    case FilterType::binary_text: return "binary+text";
    case FilterType::text: return "text";
    default: return "-";
  }
}

// When a version was written, in local time; "-" when not recorded.
std::string version_date(int64_t seconds) {
  if (seconds < 0) return "-";
  const time_t when = static_cast<time_t>(seconds);
  std::tm local{};
  char text[32];
  if (!localtime_r(&when, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "-";
  return text;
}

// The passphrase of an archive, from --password-file, --password-fd or the
// terminal (asked twice for a new one), in locked memory for the run.
// False (said) when there is none.
bool passphrase_of(const Command& command, bool making, platform::SecretBytes& secret) {
  platform::PassphraseResult got;
  std::string from = "the terminal";
  if (!command.password_file.empty()) {
    got = platform::passphrase_from_file(command.password_file);
    from = command.password_file;
  } else if (command.password_fd >= 0) {
    got = platform::passphrase_from_descriptor(command.password_fd);
    from = "descriptor " + std::to_string(command.password_fd);
  } else if (making) {
    got = platform::passphrase_from_terminal("a new passphrase for " + printable(command.archive) + ": ",
                                             "the same passphrase again: ");
  } else {
    got = platform::passphrase_from_terminal("the passphrase of " + printable(command.archive) + ": ");
  }
  const char* why = nullptr;
  switch (got.status) {
    case platform::PassphraseStatus::ok: secret = std::move(got.passphrase); return true;
    case platform::PassphraseStatus::empty: why = "it is empty"; break;
    case platform::PassphraseStatus::too_long: why = "it is over 1024 bytes"; break;
    case platform::PassphraseStatus::mismatch: why = "the two answers differ"; break;
    case platform::PassphraseStatus::interrupted: why = "interrupted"; break;
    case platform::PassphraseStatus::no_terminal:
      why = "no terminal to ask on (give --password-file or --password-fd)";
      break;
    case platform::PassphraseStatus::unreadable: why = got.error ? std::strerror(got.error) : "unreadable"; break;
    case platform::PassphraseStatus::out_of_memory: why = "no locked memory for it"; break;
  }
  std::fprintf(stderr, "tolvu: %s: no passphrase from %s: %s; nothing done\n", printable(command.archive).c_str(),
               printable(from).c_str(), why);
  return false;
}

// For reading: the passphrase when the archive is encrypted (empty when it
// is not); false (said) when one is needed and none came.
bool reading_passphrase(const Command& command, platform::SecretBytes& secret, std::span<const uint8_t>& span) {
  span = {};
  if (command.archive == "-" || !is_encrypted_archive(command.archive)) return true;
  if (!passphrase_of(command, false, secret)) return false;
  span = secret.bytes();
  return true;
}

int list_versions(const ArchiveListing& listing) {
  int seen = 0;
  const auto wrote = [&seen](int printed) {
    if (printed < 0 && !seen) seen = errno ? errno : EIO;
  };
  wrote(std::printf("%7s  %-19s %8s %8s %8s %8s %14s\n", "version", "date", "files", "added", "changed", "deleted",
                    "bytes"));
  for (const ArchiveVersionInfo& version : listing.versions) {
    wrote(std::printf("%7u  %-19s %8lld %8u %8u %8u %14lld\n", version.number, version_date(version.time).c_str(),
                      static_cast<long long>(version.files), version.added, version.changed, version.deleted,
                      static_cast<long long>(version.bytes)));
  }
  return checked_output(0, seen);
}

int list(const Command& command) {
  ConsoleEvents events(stdout, false, false);
  std::vector<ArchiveEntry> entries;
  ArchiveListing listing;
  listing.version = command.version;
  platform::SecretBytes secret;
  if (!reading_passphrase(command, secret, listing.passphrase)) return 1;
  const Status listed = command.archive == "-" ? list_archive(stdin, "-", entries, listing, events)
                                               : list_archive(command.archive, entries, listing, events);
  // An earlier version listed in place of one that does not read is shown,
  // and the run still fails.
  if (!listed.ok() && !listing.listed_earlier) return 1;
  const int outcome = listed.exit_code();
  if (command.versions) return std::max(outcome, list_versions(listing));
  // Names and patterns select what is listed, as they select what is
  // extracted; one that selects nothing is said, and fails the run.
  int status = 0;
  if (!command.names.empty()) {
    std::vector<bool> matched(command.names.size(), false);
    std::erase_if(entries,
                  [&](const ArchiveEntry& entry) { return !name_selected(entry.name, command.names, matched); });
    for (size_t i = 0; i < command.names.size(); ++i) {
      if (matched[i]) continue;
      std::fprintf(stderr, "%s\n",
                   printable(make_problem(ErrorCode::not_in_archive, command.names[i]).message).c_str());
      status = 1;
    }
  }
  const int level = listing.level;
  // The segments a parallel run made are part of what it wrote (and the
  // most threads extraction can use).
  const std::string segments = listing.segments > 0
                                   ? format_message(", %lld segment%s", static_cast<long long>(listing.segments),
                                                    listing.segments == 1 ? "" : "s")
                                   : std::string();
  // A full standard output shows first in some printf halfway down.
  int seen = 0;
  const auto wrote = [&seen](int printed) {
    if (printed < 0 && !seen) seen = errno ? errno : EIO;
  };
  // Summed unsigned: sizes of a segmented header reach 2^63 - 1 each.
  uint64_t total = 0, packed = 0;
  bool details = !entries.empty();
  int64_t stored_files = 0;
  wrote(std::printf("%12s %12s  %-11s %s\n", "size", "packed", "type", "name"));
  for (const ArchiveEntry& entry : entries) {
    if (entry.entry_type != EntryType::file) {
      const char* type = entry.entry_type == EntryType::directory       ? "directory"
                         : entry.entry_type == EntryType::symbolic_link ? "link"
                                                                        : "fifo";
      const std::string name = entry.entry_type == EntryType::directory ? printable(entry.name) + "/"
                               : entry.entry_type == EntryType::symbolic_link
                                   ? printable(entry.name) + " -> " + printable(entry.target)
                                   : printable(entry.name);
      wrote(std::printf("%12s %12s  %-11s %s\n", "", "", type, name.c_str()));
      continue;
    }
    ++stored_files;
    if (entry.has_details) {
      // A file whose deflate streams were coded from their data says so.
      std::string type = type_name(entry.type);
      if (entry.inflated_streams > 0) type = entry.type == FilterType::none ? "inflated" : "inflated+" + type;
      const std::string copy = !entry.link_to.empty()   ? " (link to " + printable(entry.link_to) + ")"
                               : !entry.copy_of.empty() ? " (same as " + printable(entry.copy_of) + ")"
                                                        : "";
      wrote(std::printf("%12lld %12lld  %-11s %s%s\n", static_cast<long long>(entry.size),
                        static_cast<long long>(entry.packed_bytes), type.c_str(), printable(entry.name).c_str(),
                        copy.c_str()));
      packed += static_cast<uint64_t>(entry.packed_bytes);
    } else {
      wrote(std::printf("%12lld %12s  %-11s %s\n", static_cast<long long>(entry.size), "", "",
                        printable(entry.name).c_str()));
      details = false;
    }
    total += static_cast<uint64_t>(entry.size);
  }
  // Directories, links and FIFOs are counted apart from the files.
  const int64_t others = static_cast<int64_t>(entries.size()) - stored_files;
  const std::string counted = files(stored_files) +
                              (others > 0 ? format_message(", %lld other entr%s", static_cast<long long>(others),
                                                           others == 1 ? "y" : "ies")
                                          : std::string());
  if (details) {
    wrote(std::printf("%12llu %12llu  %s, level %d%s\n", static_cast<unsigned long long>(total),
                      static_cast<unsigned long long>(packed), counted.c_str(), level, segments.c_str()));
  } else {
    wrote(std::printf("%12llu %12s  %s, level %d%s\n", static_cast<unsigned long long>(total), "", counted.c_str(),
                      level, segments.c_str()));
  }
  return checked_output(std::max(outcome, status), seen);
}


// The -u command that adds the names of command to its archive.
std::string update_form(const Command& command) {
  std::vector<std::string> words = {"tolvu", "-u"};
  if (!command.directory.empty()) {
    words.push_back("-C");
    words.push_back(command.directory);
  }
  words.push_back(command.archive);
  words.insert(words.end(), command.names.begin(), command.names.end());
  return shell_words(words);
}

// The files (not directories) on disk under the names given that the
// archive (its version read) does not hold: what a compress command typed
// again over a tree that grew would have stored, and the comparison
// passes over. Links are not followed; what cannot be read is not counted.
int64_t files_not_in_archive(const Command& command) {
  SilentEvents quiet;
  std::vector<ArchiveEntry> entries;
  ArchiveListing listing;
  listing.version = command.version;
  // An encrypted archive's key is not derived twice for a hint.
  if (is_encrypted_archive(command.archive)) return 0;
  if (!list_archive(command.archive, entries, listing, quiet).ok()) return 0;
  std::unordered_set<std::string> stored;
  for (const ArchiveEntry& entry : entries) stored.insert(entry.name);
  namespace fs = std::filesystem;
  int64_t missing = 0;
  for (std::string name : command.names) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    while (name.starts_with("./")) name.erase(0, 2);
    const fs::path on_disk = platform::path_in(command.directory, name);
    std::string stored_name = name;
    while (stored_name.starts_with("/")) stored_name.erase(0, 1);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(on_disk, error);
    if (error) continue;
    if (!fs::is_directory(status)) {
      missing += stored.contains(stored_name) ? 0 : 1;
      continue;
    }
    for (fs::recursive_directory_iterator it(on_disk, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) continue;
      const std::string below = it->path().lexically_relative(on_disk).string();
      if (!stored.contains(stored_name.empty() || stored_name == "/" ? below : stored_name + "/" + below)) ++missing;
    }
  }
  return missing;
}

// "tolvu small.tlv small" typed again once small.tlv exists: every name is
// on disk and none in the archive, so it was meant to compress. Said, and
// refused, before anything is decoded.
bool retyped_compression(const Command& command) {
  for (const std::string& name : command.names) {
    if (!exists(platform::path_in(command.directory, name))) return false;
  }
  SilentEvents quiet;
  std::vector<ArchiveEntry> entries;
  int level = 0;
  if (!list_archive(command.archive, entries, level, quiet).ok()) return false;
  std::vector<bool> matched(command.names.size(), false);
  for (const ArchiveEntry& entry : entries) name_selected(entry.name, command.names, matched);
  if (std::find(matched.begin(), matched.end(), true) != matched.end()) return false;
  std::fprintf(stderr,
               "tolvu: %s exists, so the names after it select files to extract, and it holds none of them; to "
               "add them as a new version: %s (or write a new archive: tolvu NEW.tlv %s)\n",
               printable(command.archive).c_str(), printable(update_form(command)).c_str(),
               printable(shell_words(command.names)).c_str());
  return true;
}

int extract(const Command& command, bool test_only) {
  const bool from_stdin = command.archive == "-";
  if (from_stdin && platform::is_terminal(stdin)) {
    std::fprintf(stderr, "tolvu: standard input is a terminal; an archive is read from a file or a pipe\n");
    return 1;
  }
  if (!directory_usable(command, false)) return 1;
  // (Like 7-Zip's -o, a -C directory that is not there yet is made, by the
  // first file written into it.)
  if (!from_stdin && !command.names.empty() && !command.to_stdout && retyped_compression(command)) return 1;
  // With -O standard output carries the files' bytes alone: lines go to
  // standard error.
  std::FILE* out = command.to_stdout ? stderr : stdout;
  ConsoleEvents events(out, command.quiet, platform::is_terminal(out));
  events.set_part(!command.names.empty());
  ExtractOptions options;
  platform::SecretBytes secret;
  if (!reading_passphrase(command, secret, options.passphrase)) return 1;
  options.directory = command.directory;
  options.test_only = test_only;
  options.force = command.force;
  options.selection = command.names;
  options.version = command.version;
  options.same_owner = command.same_owner;
  options.xattrs = command.xattrs;
  options.overwrite_directories = command.overwrite_directories;
  if (command.to_stdout) options.to_stream = stdout;
  // A segmented archive is decoded on as many threads as it allows unless
  // -T says otherwise.
  options.threads = command.threads_given ? command.threads : 0;
  const Status status = from_stdin ? extract_archive(stdin, "-", options, events)
                                   : extract_archive(command.archive, options, events);
  if (!from_stdin && !test_only && !command.to_stdout && !command.force && !command.quiet && !command.names.empty() &&
      events.completed()) {
    // A compress command typed again over a tree that grew compares what
    // the archive holds: the files it does not are said, not passed over.
    const int64_t missing = files_not_in_archive(command);
    if (missing > 0 &&
        std::printf("%s on disk under the names given %s not in %s (%s adds %s as a new version)\n",
                    files(missing).c_str(), missing == 1 ? "is" : "are", printable(command.archive).c_str(),
                    printable(update_form(command)).c_str(), missing == 1 ? "it" : "them") < 0) {
      return checked_output(1, errno ? errno : EIO);
    }
  }
  // "tar cf - DIR | tolvu -" meant to compress what the pipe holds.
  if (from_stdin && status.code == ErrorCode::not_an_archive) {
    std::fprintf(stderr, "tolvu: to store data piped in as a file: some-command | tolvu --stdin-name=NAME ARCHIVE\n");
  }
  return checked_output(status.exit_code(), events.write_error());
}

// Writes the archive of names.
int compress_to(const Command& command, const std::vector<std::string>& names, CompressOptions options,
                ConsoleEvents& events) {
  if (command.archive == "-") {
    options.archive_identity = identity_of(stdout);
    return compress_archive(stdout, "-", names, options, events).exit_code();
  }

  platform::PendingFile pending;
  std::FILE* archive = nullptr;
  {
    const HeldSignals held;
    archive = pending.create(command.archive);
    // Without a name (O_TMPFILE) there is nothing to remove, but a signal
    // ends the run the same way.
    if (archive) remove_on_interrupt(pending.temp_path().c_str());
  }
  if (!archive) {
    std::fprintf(stderr, "%s\n", printable(platform::system_error_text(command.archive.c_str())).c_str());
    return 1;
  }
  options.archive_identity = identity_of(archive);
  const int status = compress_archive(archive, command.archive, names, options, events).exit_code();
  bool kept = false;
  if (events.completed()) {
    errno = 0;
    kept = pending.commit();
    if (!kept) {
      if (errno == EEXIST) {
        const Problem exists = make_problem(ErrorCode::archive_exists, command.archive);
        std::fprintf(stderr, "%s\n", printable(exists.message).c_str());
      } else {
        std::fprintf(stderr, "%s\n", printable(platform::system_error_text(command.archive.c_str())).c_str());
      }
    }
  } else {
    pending.discard();
  }
  stop_removing_on_interrupt();
  return kept ? status : 1;
}

int compress(const Command& command, std::vector<std::string> names) {
  const bool to_stdout = command.archive == "-";
  if (to_stdout && platform::is_terminal(stdout)) {
    std::fprintf(stderr, "tolvu: standard output is a terminal; write the archive to a file or a pipe\n");
    return 1;
  }
  if (names.empty() && !to_stdout && !command.directory.empty() &&
      !unusable_directory(command.directory, true).empty()) {
    // No names and no directory to read them in: most likely an archive to
    // extract, its name mistyped.
    std::fprintf(stderr, "tolvu: %s: no such archive (and %s, to compress names into it)\n",
                 printable(command.archive).c_str(), printable(unusable_directory(command.directory, true)).c_str());
    return 1;
  }
  if (!directory_usable(command, true)) return 1;
  if (!command.stdin_name.empty() && platform::is_terminal(stdin)) {
    std::fprintf(stderr, "tolvu: standard input is a terminal; --stdin-name stores what a command pipes in "
                         "(some-command | tolvu --stdin-name=NAME ARCHIVE)\n");
    return 1;
  }
  if (names.empty() && command.stdin_name.empty()) {
    if (platform::is_terminal(stdin)) {
      // Most often the archive name was mistyped: say so before waiting.
      const std::string what = to_stdout ? std::string("the archive on standard output")
                                         : printable(command.archive) + " does not exist; to create it";
      std::fprintf(stderr,
                   "tolvu: %s, type the names of the files to store, one per line, then Ctrl-D "
                   "(Ctrl-D on an empty list or Ctrl-C cancels)\n",
                   what.c_str());
    }
    if (!read_names(stdin, command.null_names, names)) {
      std::fprintf(stderr, "tolvu: the names on standard input hold a NUL byte; for names ended by NUL "
                           "(find -print0) give --null; to store data piped in (tar cf - DIR), "
                           "--stdin-name=NAME\n");
      return 1;
    }
    if (names.empty() && !to_stdout && !platform::is_terminal(stdin)) {
      // Nothing came down a pipe (or from /dev/null, or a script): most
      // likely an archive to extract, its name mistyped.
      std::fprintf(stderr, "tolvu: %s: no such archive (and no names on standard input to compress into it)\n",
                   printable(command.archive).c_str());
      return 1;
    }
    if (names.empty()) {
      std::fprintf(stderr, "tolvu: no names given; no archive written\n");
      return 1;
    }
  } else if (command.null_names) {
    std::fprintf(stderr, "tolvu: --null is for names read from standard input, and names were given\n");
    return 1;
  }
  CompressOptions options;
  options.level = command.level;
  options.threads = command.threads_given ? command.threads : CompressOptions::kAutomaticThreads;
  options.directory = command.directory;
  options.exclude = command.exclude;
  options.recompress = command.recompress;
  options.single_stream = command.single_stream;
  options.indexed = command.indexed;
  platform::SecretBytes secret;
  if (command.encrypt) {
    if (!passphrase_of(command, true, secret)) return 1;
    options.encrypt = true;
    options.passphrase = secret.bytes();
  }
  options.owners = command.same_owner;
  options.xattrs = command.xattrs;
  if (!command.stdin_name.empty()) {
    options.stream_input = stdin;
    options.stream_name = command.stdin_name;
    // Spooled beside the archive, on the disk that is to hold it (TMPDIR
    // is often memory); an archive on standard output has no place: TMPDIR.
    if (!to_stdout) {
      const size_t slash = command.archive.rfind('/');
      options.spool_directory = slash == std::string::npos ? "." : slash == 0 ? "/" : command.archive.substr(0, slash);
    }
  }
  // The archive's own bytes go to standard output: everything said goes to
  // standard error then.
  std::FILE* out = to_stdout ? stderr : stdout;
  ConsoleEvents events(out, command.quiet, platform::is_terminal(out));
  const int status = compress_to(command, names, options, events);
  if (events.left_out() > 0) {
    std::fprintf(stderr, "tolvu: %lld %s left out\n", static_cast<long long>(events.left_out()),
                 events.left_out() == 1 ? "input" : "inputs");
  }
  // On standard output the archive's own writes are checked by the library.
  return to_stdout ? status : checked_output(status, events.write_error());
}

// Adds a version to the archive, or makes it when it does not exist yet.
int update(const Command& command) {
  struct stat info;
  if (lstat(command.archive.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // Opened without following links (what is added to is the file named,
    // never one a link swapped in leads to): said plainly, not as ELOOP.
    char target[4096];
    const ssize_t length = readlink(command.archive.c_str(), target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    std::fprintf(stderr,
                 "tolvu: %s: a symbolic link to %s; -u adds to an archive file itself, never through a "
                 "link: name the file it leads to; nothing added\n",
                 printable(command.archive).c_str(), printable(target).c_str());
    return 1;
  }
  if (!directory_usable(command, true)) return 1;
  CompressOptions options;
  // Without a level the new data takes the archive's.
  options.level = command.level_given ? command.level : -1;
  options.threads = command.threads_given ? command.threads : CompressOptions::kAutomaticThreads;
  options.directory = command.directory;
  options.exclude = command.exclude;
  options.recompress = command.recompress;
  // An encrypted archive takes its passphrase; a new one with --encrypt
  // is asked for twice.
  platform::SecretBytes secret;
  const bool sealed = is_encrypted_archive(command.archive);
  if (sealed || (command.encrypt && !std::filesystem::exists(command.archive))) {
    if (!passphrase_of(command, !sealed, secret)) return 1;
    options.passphrase = secret.bytes();
  }
  options.encrypt = command.encrypt;
  ConsoleEvents events(stdout, command.quiet, platform::is_terminal(stdout));
  const int status = update_archive(command.archive, command.names, options, events).exit_code();
  if (events.left_out() > 0) {
    std::fprintf(stderr, "tolvu: %lld %s left out\n", static_cast<long long>(events.left_out()),
                 events.left_out() == 1 ? "input" : "inputs");
  }
  return checked_output(status, events.write_error());
}

// An output that replaces a file of its name only once it is complete (a
// plan made again, a segment coded again by a job that is retried): written
// under a temporary name beside it, then renamed over it.
class ReplacingOutput {
 public:
  ~ReplacingOutput() { discard(); }
  std::FILE* create(const std::string& path) {
    path_ = path;
    temp_ = path + ".tolvu.tmp.XXXXXX";
    const HeldSignals held;
    const int descriptor = mkstemp(temp_.data());
    if (descriptor < 0) {
      temp_.clear();
      return nullptr;
    }
    // As any file the program writes: what the umask leaves of 0666.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    file_ = fdopen(descriptor, "w+b");
    if (!file_) {
      close(descriptor);
      discard();
      return nullptr;
    }
    remove_on_interrupt(temp_.c_str());
    return file_;
  }
  // False (errno) when the file could not be completed or renamed.
  bool commit() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    const bool renamed = closed && std::rename(temp_.c_str(), path_.c_str()) == 0;
    if (renamed) temp_.clear();
    discard();
    return renamed;
  }
  void discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
      std::remove(temp_.c_str());
      temp_.clear();
      stop_removing_on_interrupt();
    }
  }

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

// Reads a plan back; false (said) when it cannot be read or used.
bool read_plan(const std::string& path, ArchivePlan& plan) {
  const bool from_stdin = path == "-";
  if (from_stdin && platform::is_terminal(stdin)) {
    std::fprintf(stderr, "tolvu: standard input is a terminal; a plan is read from a file or a pipe\n");
    return false;
  }
  errno = 0;
  std::FILE* file = from_stdin ? stdin : platform::open_regular_file(path);
  if (!file) {
    std::fprintf(stderr, "%s\n", printable(platform::system_error_text(path.c_str())).c_str());
    return false;
  }
  Problem problem;
  const Status status = tolvu::read_plan(file, path, plan, problem);
  if (!from_stdin) std::fclose(file);
  if (!status.ok()) std::fprintf(stderr, "tolvu: %s\n", printable(problem.message).c_str());
  return status.ok();
}

// Commits out, or says why it could not be.
bool committed(ReplacingOutput& out, const std::string& path) {
  errno = 0;
  if (out.commit()) return true;
  std::fprintf(stderr, "%s\n", printable(platform::system_error_text(path.c_str())).c_str());
  return false;
}

int plan_files(const Command& command) {
  const bool to_stdout = command.archive == "-";
  if (to_stdout && platform::is_terminal(stdout)) {
    std::fprintf(stderr, "tolvu: standard output is a terminal; write the plan to a file or a pipe\n");
    return 1;
  }
  if (!directory_usable(command, true)) return 1;
  ReplacingOutput out;
  std::FILE* file = to_stdout ? stdout : out.create(command.archive);
  if (!file) {
    std::fprintf(stderr, "%s\n", printable(platform::system_error_text(command.archive.c_str())).c_str());
    return 1;
  }
  CompressOptions options;
  options.level = command.level;
  options.directory = command.directory;
  options.exclude = command.exclude;
  options.recompress = command.recompress;
  options.archive_identity = identity_of(file);
  // The plan on standard output: everything said goes to standard error.
  std::FILE* said = to_stdout ? stderr : stdout;
  ConsoleEvents events(said, command.quiet, platform::is_terminal(said));
  bool written = false;
  const Status status = write_plan_file(file, command.archive, command.names, options, command.segments, events,
                                        written);
  if (!written || (!to_stdout && !committed(out, command.archive))) return 1;
  if (events.left_out() > 0) {
    std::fprintf(stderr, "tolvu: %lld %s left out\n", static_cast<long long>(events.left_out()),
                 events.left_out() == 1 ? "input" : "inputs");
  }
  return to_stdout ? status.exit_code() : checked_output(status.exit_code(), events.write_error());
}

// '-' where a file must be sought in (a segment, read back to be checked
// and finished) or made under its name (an archive joined, replacing
// none): false, said.
bool standard_stream_refused(const std::string& name, const char* what) {
  if (name != "-") return false;
  std::fprintf(stderr, "tolvu: %s\n", what);
  return true;
}

int code_one_segment(const Command& command) {
  if (standard_stream_refused(command.names[0], "a segment is written to a file, which is read back to be checked "
                                                "and finished: '-' (standard output) cannot be one; name a file")) {
    return 1;
  }
  ArchivePlan plan;
  if (!read_plan(command.archive, plan)) return 1;
  const std::string& name = command.names[0];
  if (static_cast<size_t>(command.segment) >= plan.segments()) {
    std::fprintf(stderr, "tolvu: %s plans segments 0 to %zu, no segment %d; nothing written\n",
                 printable(command.archive).c_str(), plan.segments() - 1, command.segment);
    return 1;
  }
  ReplacingOutput out;
  std::FILE* file = out.create(name);
  if (!file) {
    std::fprintf(stderr, "%s\n", printable(platform::system_error_text(name.c_str())).c_str());
    return 1;
  }
  ConsoleEvents events(stdout, command.quiet, platform::is_terminal(stdout));
  if (!code_planned_segment(plan, static_cast<size_t>(command.segment), file, name, events).ok()) return 1;
  if (!committed(out, name)) return 1;
  return checked_output(0, events.write_error());
}

int join_coded_segments(const Command& command) {
  if (standard_stream_refused(command.names[0], "--join writes the archive to a file of its own, made whole under "
                                                "its name: '-' (standard output) cannot be one; name a file")) {
    return 1;
  }
  for (size_t i = 1; i < command.names.size(); ++i) {
    if (standard_stream_refused(command.names[i], "a segment is read from its file, whose end is read first: '-' "
                                                  "(standard input) cannot be one; name the segment files")) {
      return 1;
    }
  }
  ArchivePlan plan;
  if (!read_plan(command.archive, plan)) return 1;
  const std::string& archive_name = command.names[0];
  if (exists(archive_name)) {
    std::fprintf(stderr, "%s\n", printable(make_problem(ErrorCode::archive_exists, archive_name).message).c_str());
    return 1;
  }
  std::vector<SegmentFile> segments;
  bool opened = true;
  for (size_t i = 1; i < command.names.size(); ++i) {
    errno = 0;
    std::FILE* file = platform::open_regular_file(command.names[i]);
    if (!file) {
      std::fprintf(stderr, "%s; no archive written\n",
                   printable(platform::system_error_text(command.names[i].c_str())).c_str());
      opened = false;
      continue;
    }
    segments.push_back({file, command.names[i]});
  }
  ConsoleEvents events(stdout, command.quiet, false);
  platform::PendingFile pending;
  std::FILE* archive = nullptr;
  if (opened) {
    const HeldSignals held;
    archive = pending.create(archive_name);
    if (archive) remove_on_interrupt(pending.temp_path().c_str());
  }
  if (opened && !archive) {
    std::fprintf(stderr, "%s\n", printable(platform::system_error_text(archive_name.c_str())).c_str());
  }
  uint64_t end = 0;
  bool kept = archive && join_segments(plan, segments, archive, archive_name, events, end, command.indexed);
  for (const SegmentFile& segment : segments) std::fclose(segment.file);
  if (kept) {
    errno = 0;
    kept = pending.commit();
    if (!kept) {
      std::fprintf(stderr, "%s\n", printable(commit_problem(archive_name, errno).message).c_str());
    }
  } else if (archive) {
    pending.discard();
  }
  stop_removing_on_interrupt();
  if (!kept) return 1;
  if (!command.quiet) {
    std::printf("%s: %zu segment%s joined, %llu bytes\n", printable(archive_name).c_str(), plan.segments(),
                plan.segments() == 1 ? "" : "s", static_cast<unsigned long long>(end));
  }
  return checked_output(0);
}

int list_archive_segments_of(const Command& command) {
  if (command.archive == "-" && platform::is_terminal(stdin)) {
    std::fprintf(stderr, "tolvu: standard input is a terminal; an archive is read from a file or a pipe\n");
    return 1;
  }
  ConsoleEvents events(stdout, false, false);
  std::vector<SegmentSummary> segments;
  platform::SecretBytes secret;
  std::span<const uint8_t> passphrase;
  if (!reading_passphrase(command, secret, passphrase)) return 1;
  if (!(command.archive == "-" ? list_archive_segments(stdin, "-", segments, events)
                               : list_archive_segments(command.archive, segments, events, passphrase))
           .ok()) {
    return 1;
  }
  int seen = 0;
  const auto wrote = [&seen](int printed) {
    if (printed < 0 && !seen) seen = errno ? errno : EIO;
  };
  wrote(std::printf("%8s %14s %8s %8s %10s\n", "segment", "coded", "pieces", "whole", "in pieces"));
  uint64_t coded = 0;
  for (size_t s = 0; s < segments.size(); ++s) {
    const SegmentSummary& segment = segments[s];
    wrote(std::printf("%8zu %14llu %8zu %8zu %10zu\n", s, static_cast<unsigned long long>(segment.coded_bytes),
                      segment.pieces, segment.whole_files, segment.files_in_pieces));
    coded += segment.coded_bytes;
  }
  wrote(std::printf("%8s %14llu  %zu segment%s (--decode-segment=0 to %zu)\n", "",
                    static_cast<unsigned long long>(coded), segments.size(), segments.size() == 1 ? "" : "s",
                    segments.size() - 1));
  return checked_output(0, seen);
}

int extract_part(const Command& command, const SegmentScope& scope) {
  if (command.archive == "-" && platform::is_terminal(stdin)) {
    std::fprintf(stderr, "tolvu: standard input is a terminal; an archive is read from a file or a pipe\n");
    return 1;
  }
  if (!directory_usable(command, false)) return 1;
  ConsoleEvents events(stdout, command.quiet, platform::is_terminal(stdout));
  events.set_part(true);
  ExtractOptions options;
  platform::SecretBytes secret;
  if (!reading_passphrase(command, secret, options.passphrase)) return 1;
  options.directory = command.directory;
  options.force = command.force;
  options.overwrite_directories = command.overwrite_directories;
  options.threads = 1;
  const Status status = command.archive == "-" ? extract_archive_part(stdin, "-", options, scope, events)
                                               : extract_archive_part(command.archive, options, scope, events);
  return checked_output(status.exit_code(), events.write_error());
}

}  // namespace

int run_cli(int argc, char** argv) {
  hold_standard_descriptors();
  Command command;
  std::string error;
  if (!parse_command_line(argc, argv, command, error)) {
    std::fprintf(stderr, "tolvu: %s\n", printable(error).c_str());
    return 1;
  }
  if (command.version_hint) {
    std::fprintf(stderr,
                 "tolvu: --version=%s reads that version; its own name is --at=%s (--version alone prints "
                 "tolvu's version)\n",
                 printable(command.version).c_str(), printable(command.version).c_str());
  }
  switch (command.action) {
    case Command::Action::usage:
    case Command::Action::help: print_usage(stdout); return checked_output(0);
    case Command::Action::version: std::printf("tolvu %s\n", TOLVU_VERSION); return checked_output(0);
    case Command::Action::list: return list(command);
    case Command::Action::test: return extract(command, true);
    case Command::Action::update: return update(command);
    case Command::Action::plan: return plan_files(command);
    case Command::Action::code_segment: return code_one_segment(command);
    case Command::Action::join: return join_coded_segments(command);
    case Command::Action::list_segments: return list_archive_segments_of(command);
    case Command::Action::decode_segment:
      return extract_part(command, {SegmentScope::Part::one_segment, static_cast<size_t>(command.segment)});
    case Command::Action::join_pieces: return extract_part(command, {SegmentScope::Part::joined, 0});
    case Command::Action::run: break;
  }
  const bool compress_only = command.level_given || command.null_names || !command.exclude.empty() ||
                             command.single_stream || !command.stdin_name.empty();
  const bool compressing = !command.to_stdout && (command.archive == "-" ? (compress_only || !command.names.empty())
                                                                         : !exists(command.archive));
  if (compressing && command.archive != "-" && !command.names.empty() &&
      (is_tolvu_archive(command.names[0]) || !exists(command.names[0]))) {
    // "tolvu x small.tlv" in another archiver's words would make an archive
    // named x out of small.tlv.
    const std::string form = tolvu_form_of(command.archive, command.names);
    if (!form.empty()) {
      std::fprintf(stderr,
                   "tolvu: '%s' is a command of other archivers, not an archive name; %s\n"
                   "(for an archive named %s, write ./%s)\n",
                   printable(command.archive).c_str(), printable(form).c_str(), printable(command.archive).c_str(),
                   printable(command.archive).c_str());
      return 1;
    }
  }
  if (!compressing) {
    if (compress_only && (!command.names.empty() || !command.stdin_name.empty())) {
      std::fprintf(stderr, "%s; to add the files as they are now as a new version: %s\n",
                   printable(make_problem(ErrorCode::archive_exists, command.archive).message).c_str(),
                   printable(update_form(command)).c_str());
      return 1;
    }
    if (command.null_names || !command.exclude.empty() || command.single_stream) {
      std::fprintf(stderr, "tolvu: %s exists, and %s only go with compressing a new archive\n",
                   printable(command.archive).c_str(),
                   command.single_stream ? "--single-stream, --null and --exclude" : "--null and --exclude");
      return 1;
    }
    return extract(command, false);
  }
  if (command.force) {
    std::fprintf(stderr,
                 "tolvu: -f replaces existing files when extracting; %s does not exist, and an archive is "
                 "never replaced\n",
                 printable(command.archive).c_str());
    return 1;
  }
  return compress(command, command.names);
}

}  // namespace tolvu
