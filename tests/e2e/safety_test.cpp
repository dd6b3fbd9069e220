// What must never happen around the archive being written, through the real
// binary: the archive stored in itself, debris left by a signal, a listing
// lost on a full standard output unreported, control bytes reaching the
// terminal. Each row a command, what it prints and exits with, and what it
// leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"

extern char** environ;

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// Bytes that take seconds to code at -1, so that a signal finds the run
// under way.
std::string slow_bytes() {
  std::string bytes(1 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// A preload library that refuses O_TMPFILE, as file systems without it do,
// so that the pending archive gets a temporary name. Empty when it cannot
// be built. (Under a sanitizer whose runtime intercepts open, it has no
// effect: the rows pass either way, only less is covered.)
std::vector<std::string> no_tmpfile_environment(const Sandbox& box) {
  box.write("no_tmpfile.cpp", R"(#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
extern "C" int open(const char* path, int flags, ...) {
  int mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using Open = int (*)(const char*, int, ...);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}
)");
  const auto built = box.shell(std::string("'") + TOLVU_CXX_COMPILER +
                               "' -shared -fPIC -O1 -o no_tmpfile.so no_tmpfile.cpp -ldl");
  if (built.exit_code != 0) return {};
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + box.path("no_tmpfile.so").string(),
          std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

std::string shell_words(const std::vector<std::string>& assignments) {
  std::string words;
  for (const std::string& a : assignments) words += "'" + a + "' ";
  return words;
}

// The names in dir that start with '.': a pending archive's temporary name.
std::set<std::string> hidden_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.insert(name);
  }
  return names;
}

struct OwnArchiveRow {
  const char* what;
  bool temporary_name;  // O_TMPFILE refused
  const char* command;  // run in d/, holding a.txt and sub/b.txt; ../tolvu is the program
  int exit_code;
  const char* err;      // a fragment of standard error ("" for none expected)
  const char* archive;  // listed afterwards: must hold ./a.txt or a.txt and nothing named like it
};

TEST(OwnArchive, IsNeverStored) {
  const OwnArchiveRow rows[] = {
      {"a named archive, its directory walked", false, "../tolvu -1 n.tlv .", 0, "", "n.tlv"},
      {"a named archive under a temporary name, its directory walked", true, "../tolvu -1 n.tlv .", 1, "./.n.tlv.tmp",
       "n.tlv"},
      {"standard output into the walked directory", false, "../tolvu -1 - . > out.tlv", 1,
       "./out.tlv: is the archive being written; left out", "out.tlv"},
      {"standard output deeper in the tree", false, "../tolvu -1 - . > sub/deep.tlv", 1,
       "./sub/deep.tlv: is the archive being written; left out", "sub/deep.tlv"},
      {"the archive named as an input", false, "../tolvu -1 - a.txt out.tlv > out.tlv", 1,
       "out.tlv: is the archive being written; left out", "out.tlv"},
      {"a hard link to the archive named", false,
       ": > out.tlv && ln out.tlv alias && ../tolvu -1 - a.txt alias > out.tlv", 1,
       "alias: is the archive being written; left out", "out.tlv"},
  };
  for (const OwnArchiveRow& row : rows) {
    SCOPED_TRACE(row.what);
    Sandbox box;
    std::string environment;
    if (row.temporary_name) {
      const std::vector<std::string> assignments = no_tmpfile_environment(box);
      if (assignments.empty()) {
        ADD_FAILURE() << "the preload library could not be built";
        continue;
      }
      environment = "export " + shell_words(assignments) + "&& ";
    }
    box.write("d/a.txt", "alpha beta gamma\n");
    box.write("d/sub/b.txt", "b\n");
    const auto run = box.shell("cd d && " + environment + row.command);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
    if (*row.err) {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
    if (row.temporary_name) {
      EXPECT_NE(run.err.find("is the archive being written; left out"), std::string::npos) << run.err;
    }
    const auto listed = box.shell(std::string("cd d && ../tolvu -l ") + row.archive);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find(fs::path(row.archive).filename().string()), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find(".tmp"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("alias"), std::string::npos) << listed.out;
    EXPECT_EQ(box.shell(std::string("cd d && ../tolvu -t ") + row.archive).exit_code, 0);
    EXPECT_TRUE(hidden_names(box.path("d")).empty());
  }
}

// The open descriptor of tolvu's pending archive in dir, by what /proc
// says of it: "#INODE (deleted)" without a name, ".n.tlv.tmp..." with one.
// True once the process has a file open in dir without a name (O_TMPFILE)
// or under a temporary one starting with prefix.
bool pending_open(pid_t pid, const std::string& dir, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.rfind(dir + "/#", 0) == 0 || target.rfind(dir + "/" + prefix, 0) == 0) return true;
  }
  return false;
}

// Runs ./tolvu with words (by default -1 n.tlv big.bin) in dir with every
// signal at its default, sends it the signal once it has its pending file
// open in dir/pending_dir, and returns its wait status (-1 when it ended
// before).
int status_after_signal(const fs::path& binary, const fs::path& dir, int signal_number,
                        const std::vector<std::string>& extra_environment,
                        std::vector<std::string> words = {"tolvu", "-1", "n.tlv", "big.bin"},
                        const std::string& pending_dir = "", const std::string& prefix = ".n.tlv.tmp") {
  std::vector<std::string> environment(extra_environment);
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string program = binary.string(), where = dir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (chdir(where.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // Bounded by the run itself: it ends, killed or done, within its own time.
  const std::string pending = pending_dir.empty() ? where : (dir / pending_dir).string();
  while (!pending_open(pid, pending, prefix)) {
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    usleep(1000);
  }
  kill(pid, signal_number);
  waitpid(pid, &status, 0);
  return status;
}

TEST(Signals, LeaveNoArchiveAndSayTheSignal) {
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGALRM,     SIGUSR1,
                         SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN + 2};
  Sandbox box;
  const std::vector<std::string> named = no_tmpfile_environment(box);
  ASSERT_FALSE(named.empty()) << "the preload library could not be built";
  box.write("d/big.bin", slow_bytes());
  struct Way {
    const char* what;
    std::vector<std::string> environment;
  };
  const Way ways[] = {{"without a name", {}}, {"under a temporary name", named}};
  for (const Way& way : ways) {
    for (const int s : signals) {
      SCOPED_TRACE(std::string(way.what) + ", signal " + std::to_string(s));
      const int status = status_after_signal(box.path("tolvu"), box.path("d"), s, way.environment);
      ASSERT_NE(status, -1) << "the run ended before the signal";
      EXPECT_TRUE(WIFSIGNALED(status)) << status;
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), s);
      }
      EXPECT_TRUE(hidden_names(box.path("d")).empty());
      EXPECT_FALSE(fs::exists(box.path("d/n.tlv")));
    }
  }
  // No handler runs on SIGKILL: only an archive without a name is gone.
  const int status = status_after_signal(box.path("tolvu"), box.path("d"), SIGKILL, {});
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(hidden_names(box.path("d")).empty());
  EXPECT_FALSE(fs::exists(box.path("d/n.tlv")));
}

// Extraction writes each file without a name until it is complete and
// checked: whatever ends the run, SIGKILL included, leaves no part of it.
TEST(Signals, DuringExtractionLeaveNoPartOfAFile) {
  Sandbox box;
  box.write("d/big.bin", slow_bytes());
  ASSERT_EQ(box.shell("cd d && ../tolvu -q -1 a.tlv big.bin").exit_code, 0);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGXCPU, SIGKILL};
  for (const int s : signals) {
    SCOPED_TRACE("signal " + std::to_string(s));
    fs::remove_all(box.path("d/out"));
    const int status = status_after_signal(box.path("tolvu"), box.path("d"), s, {}, {"tolvu", "-C", "out", "a.tlv"},
                                           "out", ".big.bin.tolvu-");
    ASSERT_NE(status, -1) << "the run ended before the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == s) << status;
    EXPECT_TRUE(fs::is_empty(box.path("d/out")));
  }
  // Left alone, the same run restores the file.
  fs::remove_all(box.path("d/out"));
  ASSERT_EQ(box.shell("cd d && ../tolvu -q -C out a.tlv").exit_code, 0);
  EXPECT_EQ(box.read("d/out/big.bin"), slow_bytes());
}

TEST(Signals, FileSizeLimitLeavesNoArchive) {
  for (const bool temporary_name : {false, true}) {
    SCOPED_TRACE(temporary_name ? "under a temporary name" : "without a name");
    Sandbox box;
    std::string environment;
    if (temporary_name) {
      const std::vector<std::string> assignments = no_tmpfile_environment(box);
      ASSERT_FALSE(assignments.empty());
      environment = "export " + shell_words(assignments) + "&& ";
    }
    box.write("d/big.bin", slow_bytes());
    // A limit of 8 blocks (4 or 8 KB, by the shell) is passed at once at -0.
    const auto run = box.shell("cd d && " + environment + "(ulimit -f 8; exec ../tolvu -0 n.tlv big.bin)");
    EXPECT_EQ(run.exit_code, 128 + SIGXFSZ) << run.out << run.err;
    EXPECT_TRUE(hidden_names(box.path("d")).empty());
    EXPECT_FALSE(fs::exists(box.path("d/n.tlv")));
  }
}

struct OutputRow {
  const char* what;
  const char* command;  // in a sandbox holding a.txt and old.tlv (of a.txt)
  const char* present;  // a file that must exist afterwards ("" for none)
};

TEST(StandardOutput, LostLinesFailTheRun) {
  const OutputRow rows[] = {
      {"list", "-l old.tlv", ""},
      {"test", "-t old.tlv", ""},
      {"extract", "-C out old.tlv", "out/a.txt"},
      {"compare", "old.tlv", ""},
      {"compress", "-1 n.tlv a.txt", "n.tlv"},
      {"version", "-V", ""},
  };
  for (const char* redirection : {"> /dev/full", ">&-"}) {
    for (const OutputRow& row : rows) {
      SCOPED_TRACE(std::string(row.what) + " " + redirection);
      Sandbox box;
      box.write("a.txt", "alpha beta gamma\n");
      ASSERT_EQ(box.tolvu("-1 old.tlv a.txt").exit_code, 0);
      const auto run = box.tolvu(std::string(row.command) + " " + redirection);
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_NE(run.err.find("tolvu: standard output: "), std::string::npos) << run.err;
      // What was asked is done all the same; only the lines are lost.
      if (std::string(row.present).ends_with(".tlv")) {
        EXPECT_EQ(box.tolvu(std::string("-t ") + row.present).exit_code, 0) << row.present;
      } else if (*row.present) {
        EXPECT_EQ(box.read(row.present), "alpha beta gamma\n") << row.present;
      }
    }
  }
  // Archive bytes on standard output are the library's to check.
  Sandbox box;
  box.write("a.txt", "alpha beta gamma\n");
  const auto run = box.tolvu("-1 - a.txt > /dev/full");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("-: No space left on device"), std::string::npos) << run.err;
}

struct NameRow {
  const char* what;
  std::string name;
  const char* printed;
};

TEST(NamesPrinted, ControlBytesEscapedUtf8Kept) {
  const NameRow rows[] = {
      {"a lone C1 byte",
       "a\x9b"
       "b",
       "a\\x9Bb"},
      {"ESC",
       "a\x1b"
       "b",
       "a\\x1Bb"},
      {"U+009B in UTF-8",
       "a\xc2\x9b"
       "b",
       "a\\xC2\\x9Bb"},
      {"e acute in UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"a four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"a character cut short",
       "a\xe2\x82"
       "b",
       "a\xe2\\x82"
       "b"},
      {"Latin-1 e acute", "caf\xe9", "caf\xe9"},
      // Characters that reorder what follows them on the line.
      {"right-to-left override",
       "a\xe2\x80\xae"
       "txt.exe",
       "a\\xE2\\x80\\xAEtxt.exe"},
      {"left-to-right embedding",
       "a\xe2\x80\xaa"
       "b",
       "a\\xE2\\x80\\xAAb"},
      {"first strong isolate",
       "a\xe2\x81\xa8"
       "b",
       "a\\xE2\\x81\\xA8b"},
      {"pop directional isolate",
       "a\xe2\x81\xa9"
       "b",
       "a\\xE2\\x81\\xA9b"},
      {"right-to-left mark",
       "a\xe2\x80\x8f"
       "b",
       "a\\xE2\\x80\\x8Fb"},
      {"Arabic letter mark",
       "a\xd8\x9c"
       "b",
       "a\\xD8\\x9Cb"},
      {"a dash beside them is kept",
       "a\xe2\x80\x94"
       "b",
       "a\xe2\x80\x94"
       "b"},
      {"Arabic letters are kept", "\xd8\xa7\xd9\x84", "\xd8\xa7\xd9\x84"},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.what);
    Sandbox box;
    box.write(row.name, "x\n");
    const auto made = box.tolvu("-1 a.tlv '" + row.name + "'");
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_NE(made.out.find(std::string(row.printed) + ": -> "), std::string::npos) << made.out;
    const auto listed = box.tolvu("-l a.tlv");
    EXPECT_NE(listed.out.find(std::string("  ") + row.printed + "\n"), std::string::npos) << listed.out;
  }
}

}  // namespace
}  // namespace tolvu::testing
