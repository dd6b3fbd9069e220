// Versions against a model: a random tree and random rounds of changes,
// each round added with -u at a random level and number of threads. After
// every round, every version so far extracts to exactly the tree it was,
// the archive tests, lists its versions and its segments. A failing seed
// says itself, so that it becomes a fixed case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/read/archive_reader.h"
#include "support/collecting_events.h"
#include "support/english_prose.h"
#include "support/files.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::CollectingEvents;
using test_support::read_file;
using test_support::write_file;

// An entry as a restore must give it back.
struct Entry {
  char kind = 'f';       // 'f' file, 'd' directory, 'l' symbolic link
  std::string bytes;     // a file's bytes, a link's text
  unsigned mode = 0;     // files and directories
  int64_t mtime_ns = 0;  // files
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

std::string describe(const Snapshot& snapshot) {
  std::string text;
  for (const auto& [name, entry] : snapshot) {
    text += name + " " + entry.kind + " " + std::to_string(entry.bytes.size()) + " " + std::to_string(entry.mode) +
            " " + std::to_string(entry.mtime_ns) + "\n";
  }
  return text;
}

Snapshot snapshot(const fs::path& root) {
  Snapshot shot;
  if (!fs::exists(root)) return shot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    Entry entry;
    if (S_ISLNK(info.st_mode)) {
      entry.kind = 'l';
      entry.bytes = fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = 'd';
      entry.mode = info.st_mode & 07777;
    } else {
      entry.bytes = read_file(it->path());
      entry.mode = info.st_mode & 07777;
      entry.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    shot[it->path().lexically_relative(root).string()] = entry;
  }
  return shot;
}

// The changes of one tree, drawn from one seed.
class TreeModel {
 public:
  TreeModel(fs::path src, uint32_t seed) : src_(std::move(src)), random_(seed) {}

  // Files only: the one-stream form holds no more.
  void make_first(bool plain) {
    fs::create_directories(src_ / "d");
    for (int i = 0; i < 5; ++i) {
      std::string name = i < 3 ? "f" : "d/f";
      name += std::to_string(i);
      new_file(name);
    }
    if (!plain) {
      fs::create_directories(src_ / "empty");
      fs::create_symlink("../f0", src_ / "d/up");
    }
  }

  // A few changes of the kinds a tree goes through between two backups.
  void change(std::string& said) {
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) said += one_change() + "; ";
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  std::string content() {
    const int size = pick(4) == 0 ? pick(300) : 2000 + pick(18000);
    std::string bytes;
    switch (pick(3)) {
      case 0: {
        const std::string& prose = test_support::english_prose();
        for (size_t at = static_cast<size_t>(pick(5000)); bytes.size() < static_cast<size_t>(size); at += 911) {
          bytes += prose.substr(at % prose.size(), 200);
        }
        break;
      }
      case 1:
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(random_());
        break;
      default:
        for (int i = 0; bytes.size() < static_cast<size_t>(size); ++i)
          bytes += "record " + std::to_string(i % 97) + "\n";
    }
    bytes.resize(static_cast<size_t>(size));
    return bytes;
  }

  void new_file(const std::string& name) {
    write_file(src_ / name, content());
    fs::permissions(src_ / name, pick(3) == 0 ? fs::perms(0755) : fs::perms(0644));
  }

  std::vector<std::string> of_kind(char kind) const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : snapshot(src_)) {
      if (entry.kind == kind) names.push_back(name);
    }
    return names;
  }

  std::string fresh_name() { return (pick(2) ? "d/" : "") + std::string("n") + std::to_string(counter_++); }

  void set_time(const fs::path& path, int64_t seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), static_cast<long>(pick(1000000) * 1000)}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  std::string one_change() {
    const std::vector<std::string> files = of_kind('f');
    const std::string f = files.empty() ? std::string()
                                        : files[static_cast<size_t>(pick(static_cast<int>(files.size())))];
    const fs::path path = src_ / f;
    const int what = files.empty() ? 3 : pick(13);
    switch (what) {
      case 0: {
        std::string bytes = read_file(path) + content().substr(0, 500);
        write_file(path, bytes);
        return "append " + f;
      }
      case 1: {
        // Same size and time, other bytes: only the checksum tells.
        std::string bytes = read_file(path);
        if (bytes.empty()) return "none";
        struct stat info;
        lstat(path.c_str(), &info);
        bytes[static_cast<size_t>(pick(static_cast<int>(bytes.size())))] ^= 0x20;
        write_file(path, bytes);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        return "overwrite " + f;
      }
      case 2: fs::remove(path); return "delete " + f;
      case 3: {
        const std::string name = fresh_name();
        new_file(name);
        return "add " + name;
      }
      case 4: {
        const std::string name = fresh_name();
        fs::rename(path, src_ / name);
        return "rename " + f + " " + name;
      }
      case 5: set_time(path, 1600000000 + pick(100000000)); return "touch " + f;
      case 6: fs::permissions(path, pick(2) ? fs::perms(0600) : fs::perms(0755)); return "chmod " + f;
      case 7: {
        const std::string name = fresh_name();
        fs::create_symlink(pick(2) ? "missing" : path.lexically_relative((src_ / name).parent_path()).string(),
                           src_ / name);
        return "link " + name;
      }
      case 8: {
        const std::string name = fresh_name();
        fs::create_directories(src_ / name);
        return "mkdir " + name;
      }
      case 9: {
        const std::string name = fresh_name();
        fs::create_hard_link(path, src_ / name);
        return "hard link " + name;
      }
      case 10: {
        fs::remove(path);
        fs::create_directories(path);
        if (pick(2)) new_file(f + "/inside");
        return "file to directory " + f;
      }
      case 11: fs::resize_file(path, 0); return "empty " + f;
      default: {
        for (const char kind : {'l', 'd'}) {
          for (const std::string& name : of_kind(kind)) {
            if (kind == 'd' && !fs::is_empty(src_ / name)) continue;
            fs::remove(src_ / name);
            return "remove " + name;
          }
        }
        return "none";
      }
    }
  }

  fs::path src_;
  std::mt19937 random_;
  int counter_ = 0;
};

// One seed's rounds; every check of every version after every round.
void run_model(uint32_t seed, int rounds, bool kill_some) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " (add it to the fixed seeds to keep it)");
  test_support::TempDirectory temp;
  const fs::path root = temp.dir();
  const fs::path archive = root / "a.tlv";
  std::mt19937 random(seed * 2654435761u);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  const int first_way = pick(3);  // one stream, segments, or -u
  // The segmented form before catalogs for odd seeds, catalogued for even
  // ones (from the seed, so that the random choices stay those each seed
  // has always made).
  const bool indexed = seed % 2 == 1 && first_way != 0;
  TreeModel model(root / "src", seed);
  model.make_first(first_way == 0);
  std::vector<Snapshot> trees{snapshot(root / "src")};
  std::string history = "first version by " +
                        std::string(first_way == 0   ? "compress -T1"
                                    : first_way == 1 ? "compress -T2"
                                                     : "-u") +
                        (indexed ? " --indexed" : "") + "\n";
  const auto options_of = [&](bool first) {
    CompressOptions options;
    options.directory = root.string();
    options.level = pick(4);
    constexpr int kThreads[] = {CompressOptions::kAutomaticThreads, 0, 1, 3};
    options.threads = kThreads[pick(4)];
    options.recompress = pick(2) == 0;
    options.indexed = indexed;
    if (first && first_way < 2) {
      options.threads = first_way == 0 ? 1 : 2;
      options.recompress = false;
    }
    history += "  -" + std::to_string(options.level) + " -T" + std::to_string(options.threads) +
               (options.recompress ? "" : " --no-recompress") + "\n";
    return options;
  };
  {
    CollectingEvents made;
    const CompressOptions options = options_of(true);
    const Status status = first_way < 2 ? compress_archive(archive.string(), {"src"}, options, made)
                                        : update_archive(archive.string(), {"src"}, options, made);
    ASSERT_TRUE(status.ok()) << made.problems;
  }
  for (int round = 1; round <= rounds; ++round) {
    std::string said;
    model.change(said);
    history += "round " + std::to_string(round) + ": " + said + "\n";
    SCOPED_TRACE(history);
    const Snapshot now = snapshot(root / "src");
    const CompressOptions options = options_of(false);
    bool added_by_killed = false;
    if (kill_some && pick(2) == 0) {
      // Killed at a random point: the versions before stay, and the next
      // run adds the version (unless the killed one had finished).
      const std::string before = read_file(archive);
      const pid_t child = fork();
      if (child == 0) {
        CollectingEvents quiet;
        _exit(update_archive(archive.string(), {"src"}, options, quiet).ok() ? 0 : 1);
      }
      usleep(static_cast<useconds_t>(pick(400000)));
      kill(child, SIGKILL);
      int child_status = 0;
      waitpid(child, &child_status, 0);
      ASSERT_EQ(read_file(archive).substr(0, before.size()), before);
      std::vector<ArchiveEntry> entries;
      ArchiveListing listing;
      CollectingEvents listed;
      ASSERT_TRUE(list_archive(archive.string(), entries, listing, listed).ok()) << listed.problems;
      added_by_killed = listing.versions.size() == trees.size() + 1;
    }
    if (now == trees.back() && !added_by_killed) continue;
    if (!added_by_killed) {
      CollectingEvents added;
      ASSERT_TRUE(update_archive(archive.string(), {"src"}, options, added).ok()) << added.problems;
    }
    trees.push_back(now);
    for (size_t v = 0; v < trees.size(); ++v) {
      SCOPED_TRACE("version " + std::to_string(v + 1));
      const fs::path out = root / "out";
      fs::remove_all(out);
      fs::create_directories(out);
      ExtractOptions extract;
      extract.directory = out.string();
      extract.version = std::to_string(v + 1);
      CollectingEvents events;
      ASSERT_TRUE(extract_archive(archive.string(), extract, events).ok()) << events.problems;
      const Snapshot got = snapshot(out / "src");
      ASSERT_EQ(got, trees[v]) << "extracted:\n" << describe(got) << "stored:\n" << describe(trees[v]);
    }
    ExtractOptions test;
    test.test_only = true;
    CollectingEvents tested;
    ASSERT_TRUE(extract_archive(archive.string(), test, tested).ok()) << tested.problems;
    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    CollectingEvents listed;
    ASSERT_TRUE(list_archive(archive.string(), entries, listing, listed).ok()) << listed.problems;
    ASSERT_EQ(listing.versions.size(), trees.size());
    std::vector<SegmentSummary> segments;
    CollectingEvents segmented;
    ASSERT_TRUE(list_archive_segments(archive.string(), segments, segmented).ok()) << segmented.problems;
  }
}

// Modes as stored, whatever the umask of the run.
class VersionModel : public ::testing::Test {
 protected:
  void SetUp() override { old_mask_ = umask(022); }
  void TearDown() override { umask(old_mask_); }
  mode_t old_mask_ = 0;
};

TEST_F(VersionModel, FixedSeeds) {
  // 17: kept files found in another order than the archive lists them
  // (a version whose record did not read).
  for (const uint32_t seed : {1u, 2u, 3u, 17u}) {
    run_model(seed, 4, false);
    if (HasFatalFailure()) return;
  }
}

// TOLVU_MODEL_SEEDS seeds (default 30) from TOLVU_MODEL_FIRST (default
// 1000), a kill -9 in about half the rounds.
class SlowVersionModel : public VersionModel {};

TEST_F(SlowVersionModel, ManySeedsAndKills) {
  const char* count = std::getenv("TOLVU_MODEL_SEEDS");
  const char* first = std::getenv("TOLVU_MODEL_FIRST");
  const uint32_t seeds = count ? static_cast<uint32_t>(std::atoi(count)) : 30;
  const uint32_t from = first ? static_cast<uint32_t>(std::atoi(first)) : 1000;
  for (uint32_t seed = from; seed < from + seeds; ++seed) {
    run_model(seed, 6, true);
    if (HasFatalFailure()) return;
    // How far a long run got, when it is stopped.
    std::printf("seed %u: 6 rounds ok\n", seed);
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace tolvu
