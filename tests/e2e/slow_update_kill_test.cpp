// A version being added when the process is killed (SIGKILL, nothing to
// clean up): whenever it happens, the archive reads as the version before,
// or as the new one when it was complete, and the next -u adds it.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

std::string numbered_lines(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of a file\n";
  return text;
}

TEST(SlowUpdateKilled, TheVersionBeforeStaysReadable) {
  Sandbox box;
  box.write("tree/a.txt", numbered_lines(0, 40000));
  box.write("tree/b.txt", numbered_lines(50000, 40000));
  ASSERT_EQ(box.tolvu("-u -1 -q a.tlv tree").exit_code, 0);
  const std::string first = box.read("a.tlv");
  box.write("tree/b.txt", numbered_lines(90000, 60000));
  box.write("tree/c.txt", numbered_lines(200000, 30000));
  int cut = 0, whole = 0;
  for (const char* delay : {"0.01", "0.05", "0.1", "0.2", "0.3", "0.5", "0.8", "1.2", "2"}) {
    SCOPED_TRACE(delay);
    box.write("a.tlv", first);
    box.shell(std::string("timeout -s KILL ") + delay + " ./tolvu -u -3 -q a.tlv tree");
    const std::string after = box.read("a.tlv");
    ASSERT_EQ(after.substr(0, first.size()), first);  // nothing before the old end was written
    box.shell("rm -rf out && mkdir out");
    const RunResult read = box.tolvu("-q -C out a.tlv");
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const bool complete = box.read("out/tree/b.txt") != numbered_lines(50000, 40000);
    if (complete) {
      ++whole;
      EXPECT_EQ(box.read("out/tree/c.txt"), numbered_lines(200000, 30000));
    } else {
      ++cut;
      EXPECT_FALSE(std::filesystem::exists(box.path("out/tree/c.txt")));
      // The next run adds the version over what the killed one left.
      ASSERT_EQ(box.tolvu("-u -3 -q a.tlv tree").exit_code, 0);
      ASSERT_EQ(box.tolvu("-q -f -C out a.tlv").exit_code, 0);
      EXPECT_EQ(box.read("out/tree/c.txt"), numbered_lines(200000, 30000));
    }
  }
  EXPECT_GT(cut, 0);
}

}  // namespace
}  // namespace tolvu::testing
