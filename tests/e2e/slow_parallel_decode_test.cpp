// doc/cluster.md's decode of every segment at once into one target, run as
// written with GNU parallel and 8 jobs, then --join-pieces: every job must
// succeed although they all make the same directories at once, and the
// tree must end with every directory's mode and time as stored (the join
// writes into directories after the jobs set them). Skipped where GNU
// parallel is missing (tools/install_deps.sh slow installs it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/e2e.h"
#include "support/pseudo_random.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// Per path below root: type and mode, modification time and size.
std::map<std::string, std::string> metadata_of(const fs::path& root) {
  std::map<std::string, std::string> all;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    EXPECT_EQ(lstat(entry.path().c_str(), &info), 0) << entry.path();
    all[fs::relative(entry.path(), root).string()] = std::to_string(info.st_mode) + " " +
                                                     std::to_string(info.st_mtim.tv_sec) + "." +
                                                     std::to_string(info.st_mtim.tv_nsec) + " " +
                                                     std::to_string(info.st_uid) + " " +
                                                     (S_ISDIR(info.st_mode) ? "" : std::to_string(info.st_size));
  }
  return all;
}

TEST(SlowParallelDecode, EightJobsIntoOneTargetThenTheJoinLeaveTheTreeAsStored) {
  Sandbox box;
  if (box.shell("command -v parallel").exit_code != 0) GTEST_SKIP() << "GNU parallel is not installed";
  // Eight directories of forty small files, which -T8 deals one to a
  // segment, and a file in the last one made of runs of files in two
  // others: restored by the join from the pieces of three segments.
  uint32_t seed = 1;
  for (int d = 1; d <= 8; ++d) {
    for (int e = 1; e <= 5; ++e) {
      for (int f = 1; f <= 2; ++f) {
        box.write("in/t/d" + std::to_string(d) + "/e" + std::to_string(e) + "/f" + std::to_string(f),
                  test_support::pseudo_random_bytes(seed++, 10000));
      }
    }
  }
  const std::string first = test_support::pseudo_random_bytes(seed++, 60000);
  const std::string second = test_support::pseudo_random_bytes(seed++, 60000);
  box.write("in/t/d1/x", first);
  box.write("in/t/d5/x", second);
  box.write("in/t/d8/y", first.substr(0, 50000) + second.substr(0, 50000));
  ASSERT_EQ(box.shell("cd in && for d in 1 2 3 4 5 6 7 8; do for e in 1 2 3 4 5; do "
                      "touch -d \"2020-01-0$e 10:0$d\" t/d$d/e$e; done; touch -d 2019-05-0$d t/d$d; done && "
                      "chmod 0750 t/d3 && chmod 1777 t/d4/e1 && chmod 2755 t/d6 && touch -d 2018-01-01 t")
                .exit_code,
            0);
  ASSERT_EQ(box.tolvu("-q -1 -T8 -C in all.tlv t").exit_code, 0);
  const RunResult segments = box.tolvu("--list-segments all.tlv");
  ASSERT_NE(segments.out.find("8 segments"), std::string::npos) << segments.out;

  // The recipe as doc/cluster.md writes it, with this build's tolvu first
  // on the PATH. parallel's exit status is the number of jobs that failed.
  const std::string path = "PATH='" + box.dir().string() + "':\"$PATH\" ";
  const RunResult decoded = box.shell(path +
                                      "parallel -j 8 tolvu -q -C out --decode-segment={} all.tlv ::: $(seq 0 7)");
  EXPECT_EQ(decoded.exit_code, 0) << decoded.out << decoded.err;
  EXPECT_EQ(decoded.err.find("File exists"), std::string::npos) << decoded.err;
  const RunResult joined = box.shell(path + "tolvu -C out --join-pieces all.tlv");
  EXPECT_EQ(joined.exit_code, 0) << joined.out << joined.err;

  EXPECT_FALSE(fs::exists(box.path("out/.tolvu-pieces")));
  EXPECT_EQ(box.read("out/t/d8/y"), box.read("in/t/d8/y"));
  const std::map<std::string, std::string> stored = metadata_of(box.path("in"));
  const std::map<std::string, std::string> restored = metadata_of(box.path("out"));
  EXPECT_EQ(restored.size(), stored.size());
  for (const auto& [name, what] : stored) {
    const auto found = restored.find(name);
    ASSERT_NE(found, restored.end()) << name;
    EXPECT_EQ(found->second, what) << name;
  }
  EXPECT_EQ(box.shell("diff -r in out").exit_code, 0);
}

}  // namespace
}  // namespace tolvu::testing
