// The bash completion script, sourced on its own and called as bash calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

const std::string kScript = TOLVU_SOURCE_DIR "/tools/completion/tolvu.bash";

// Single-quoted for the shell.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(BashCompletion, CompletesOptionsAndTheirArguments) {
  Sandbox box;
  if (box.shell("command -v bash").exit_code != 0) GTEST_SKIP() << "no bash";
  box.write("docs/a.txt", "a");
  box.write("data/b.txt", "b");
  box.write("dump.txt", "c");
  box.write("a.tlv", "tolvu -0\r\n\x1a");
  // The words as bash splits the command line (the last one is being
  // completed; '=' is a word of its own) and the candidates offered, sorted;
  // empty: left to file name completion, or nothing.
  const struct {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {{"tolvu", "-"}, "--help --threads= --version -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -C -T -V -h -l -q -t "},
      {{"tolvu", "--"}, "--help --threads= --version "},
      {{"tolvu", "--v"}, "--version "},
      {{"tolvu", "-T", ""}, "0 1 2 4 8 "},
      {{"tolvu", "-5", "--threads", "=", ""}, "0 1 2 4 8 "},
      {{"tolvu", "--threads", "=", "8"}, "8 "},
      {{"tolvu", "-C", "d"}, "data docs "},
      {{"tolvu", "-t", "-C", "do"}, "docs "},
      {{"tolvu", "-5", ""}, ""},                     // the archive: a file name
      {{"tolvu", "-5", "a.tlv", "d"}, ""},           // files to compress
      {{"tolvu", "-T", "4", "-5", "a.tlv", "-"}, ""},  // after the archive no more options
      {{"tolvu", "-l", "a.tlv", ""}, ""},
      {{"tolvu", "--help", ""}, ""},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& word : c.words) words += quoted(word) + " ";
    // nproc is hidden so that the counts do not depend on the machine.
    const std::string script = "nproc() { return 1; }; source " + quoted(kScript) + "; COMP_WORDS=(" + words +
                               "); COMP_CWORD=" + std::to_string(c.words.size() - 1) +
                               "; _tolvu; for w in \"${COMPREPLY[@]}\"; do echo \"$w\"; done | LC_ALL=C sort | tr '\\n' ' '";
    const auto run = box.shell("bash -c " + quoted(script));
    EXPECT_EQ(run.exit_code, 0) << words << run.err;
    EXPECT_EQ(run.err, "") << words;
    EXPECT_EQ(run.out, c.expected) << words;
  }
}

}  // namespace
}  // namespace tolvu::testing
