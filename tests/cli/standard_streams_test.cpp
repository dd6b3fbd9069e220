// Data piped in stored as a file (--stdin-name), and files extracted to
// standard output (-O), through the real binary: each row a shell command,
// its input, and exactly what standard output must carry.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

TEST(StandardStreams, Table) {
  struct Row {
    const char* what;
    const char* command;  // in a sandbox holding a.txt, b.bin and old.tlv (of both)
    std::string input;
    int exit_code;
    const char* out;  // all of standard output
    const char* err;  // a fragment of standard error ("" for none expected)
  };
  const Row rows[] = {
      {"piped data stored and read back", "./tolvu -q -1 --stdin-name=d/dump.tar s.tlv && ./tolvu -O s.tlv",
       "tar-like bytes\n", 0, "tar-like bytes\n", ""},
      {"the stored name lists", "./tolvu -q -1 --stdin-name=dump.tar s.tlv && ./tolvu -l s.tlv | grep -c dump.tar", "x",
       0, "1\n", ""},
      {"with names besides", "./tolvu -q -1 --stdin-name=piped s.tlv a.txt && ./tolvu -O s.tlv piped", "more", 0,
       "more", ""},
      {"an empty stream is an empty file", "./tolvu -q -1 --stdin-name=e s.tlv && ./tolvu -O s.tlv e", "", 0, "", ""},
      {"an archive on standard output", "./tolvu -1 --stdin-name=x - | ./tolvu -O -", "both ends piped", 0,
       "both ends piped", "x: "},
      {"-O of one file; its line on standard error", "./tolvu -O old.tlv a.txt", "", 0, "alpha beta\n",
       "a.txt: extracted"},
      {"-O of a file not stored", "./tolvu -O old.tlv nothere", "", 1, "", "nothere: not in the archive"},
      {"-O of no archive", "./tolvu -O gone.tlv", "", 1, "", "gone.tlv: "},
      {"-O with -C", "./tolvu -O -C out old.tlv", "", 1, "", "-C has no place there"},
      {"-O with -t", "./tolvu -O -t old.tlv", "", 1, "", "-O goes with extracting"},
      {"--stdin-name over an archive that exists", "./tolvu --stdin-name=x old.tlv", "data", 1, "", "old.tlv exists"},
      {"--stdin-name with an unsafe name", "./tolvu --stdin-name=../x n.tlv", "data", 1, "", "no safe name"},
      {"--stdin-name with -u", "./tolvu -u --stdin-name=x old.tlv", "data", 1, "", "--stdin-name goes with"},
      {"--stdin-name and -O", "./tolvu -O --stdin-name=x old.tlv", "data", 1, "", "give one of the two"},
      {"data piped in as an archive", "./tolvu - > x", "not an archive", 1, "",
       "-: not a tolvu file\ntolvu: to store data piped in as a file: some-command | tolvu --stdin-name=NAME"},
      {"data piped in without --stdin-name", "./tolvu n.tlv", std::string("bin\0ary", 7), 1, "",
       "to store data piped in (tar cf - DIR), --stdin-name=NAME"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Sandbox box;
    box.write("a.txt", "alpha beta\n");
    box.write("b.bin", std::string("\x01\x02\x00\xff", 4));
    ASSERT_EQ(box.tolvu("-q -1 -T2 old.tlv a.txt b.bin").exit_code, 0);
    const RunResult run = box.shell(row.command, row.input);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
    EXPECT_EQ(run.out, row.out);
    if (*row.err) {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
  }
}

// A damaged file's bytes never reach standard output, and the run fails.
TEST(StandardStreams, ADamagedFileIsNotWrittenOut) {
  Sandbox box;
  std::string text;
  for (int i = 0; text.size() < 20000; ++i) text += "record " + std::to_string(i) + "\n";
  box.write("big.txt", text);
  ASSERT_EQ(box.tolvu("-q -1 d.tlv big.txt").exit_code, 0);
  std::string bytes = box.read("d.tlv");
  bytes[bytes.size() / 2] ^= 0x20;
  box.write("d.tlv", bytes);
  const RunResult run = box.tolvu("-O d.tlv");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("big.txt"), std::string::npos) << run.err;
}

// A whole tree to standard output holds no descriptor per file: 300 files
// come out under a limit of 40 open files, in the order -l lists them.
TEST(StandardStreams, ATreeGoesOutInStoringOrderWithFewDescriptors) {
  Sandbox box;
  for (int i = 0; i < 300; ++i) box.write("tree/f" + std::to_string(i), "file " + std::to_string(i * 7) + "\n");
  ASSERT_EQ(box.tolvu("-q -1 -T3 a.tlv tree").exit_code, 0);
  const RunResult expected = box.shell("./tolvu -l a.tlv | awk '$NF ~ /^tree\\/f/ { print $NF }' | xargs cat");
  ASSERT_EQ(expected.exit_code, 0) << expected.err << expected.out.substr(0, 300);
  const RunResult run = box.shell("ulimit -n 40 && ./tolvu -q -O a.tlv");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.size(), expected.out.size());
  EXPECT_TRUE(run.out == expected.out);
}

}  // namespace
}  // namespace tolvu::testing
