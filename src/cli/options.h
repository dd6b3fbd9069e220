#pragma once
#include <string>
#include <vector>

namespace tolvu {

// What the command line asks for.
struct Command {
  enum class Action {
    usage,
    help,
    version,
    run,
    test,
    list,
    update,  // -u: a version added to an archive
    // A run spread over processes or machines (doc/cluster.md).
    plan,
    code_segment,
    join,
    list_segments,
    decode_segment,
    join_pieces,
  };
  Action action = Action::usage;
  bool level_given = false;
  int level = 4;
  bool threads_given = false;
  int threads = 1;
  std::string directory;              // -C
  bool quiet = false;                 // -q
  bool force = false;                 // -f: extraction replaces existing files
  bool null_names = false;            // --null: names on standard input end with NUL
  bool recompress = true;             // --no-recompress turns it off
  bool single_stream = false;         // --single-stream: the one-stream form, whatever the input
  bool indexed = false;               // --indexed: the segmented form before catalogs
  bool encrypt = false;               // --encrypt: a new archive encrypted under a passphrase
  std::string password_file;          // --password-file=FILE: the passphrase is its first line
  int password_fd = -1;               // --password-fd=N: the passphrase is read from descriptor N
  bool same_owner = true;             // --no-same-owner: owners neither stored nor restored
  bool xattrs = true;                 // --no-xattrs: extended attributes neither stored nor restored
  bool overwrite_directories = true;  // --no-overwrite-dir: existing directories keep their attributes
  std::vector<std::string> exclude;   // --exclude patterns
  std::string stdin_name;             // --stdin-name=NAME: standard input stored as the file NAME
  bool to_stdout = false;             // -O, --to-stdout: the selected files' bytes to standard output
  bool versions = false;              // -l --versions: list the versions
  std::string version;                // --at=V (or --version=V): read that version, a number or a time
  bool version_hint = false;          // given as --version=V, the older name of --at=V
  int segments = 0;                   // --plan=N
  int segment = 0;                    // --code-segment=K, --decode-segment=K (from 0)
  std::string archive;                // "-" for standard input or output
  std::vector<std::string> names;
};

// Parses the arguments strictly, in GNU order: options may come before and
// after the archive, grouped (-q5) or apart, "--" ends them; a level is one
// digit, every option is known, and an option other archivers have is
// refused with the way tolvu does it. An archive name starting with '-'
// (other than "-" itself) is refused. False with a message in error when
// the line makes no sense.
bool parse_command_line(int argc, char** argv, Command& command, std::string& error);

// Every option parse_command_line knows but the levels, as users write it
// ("--threads", "-T"): what --help, doc/tolvu.1 and the completion script
// must all name.
std::vector<std::string> known_options();

}  // namespace tolvu
