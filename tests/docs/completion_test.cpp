// The bash completion script, sourced in a real bash and called as bash
// calls it: what it registers, and COMPREPLY as the array readline reads.
#include <gtest/gtest.h>

#include <sstream>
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

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(BashCompletion, RegistersTheFunctionWithFileNamesAsTheFallback) {
  Sandbox box;
  if (box.shell("command -v bash").exit_code != 0) GTEST_SKIP() << "no bash";
  const auto run = box.shell("bash -c " + quoted("source " + quoted(kScript) + "; complete -p tolvu"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "complete -o bashdefault -o default -F _tolvu tolvu\n");
}

TEST(BashCompletion, CompletesOptionsAndTheirArguments) {
  Sandbox box;
  if (box.shell("command -v bash").exit_code != 0) GTEST_SKIP() << "no bash";
  box.write("docs/a.txt", "a");
  box.write("data/b.txt", "b");
  box.write("dump.txt", "c");
  box.write("a.tlv", "tolvu -0\r\n\x1a");
  const std::string all =
      "--at= --code-segment= --decode-segment= --encrypt --exclude= --force --help --indexed --join --join-pieces --list "
      "--list-segments --no-overwrite-dir --no-recompress --no-same-owner --no-xattrs --null --password-fd= "
      "--password-file= --plan= --single-stream --stdin-name= "
      "--test "
      "--threads= --to-stdout --update --version --versions -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -C -O -T -V -f -h -l -q "
      "-t -u";
  // The words as bash splits the command line (the last one is being
  // completed; '=' is a word of its own) and the elements of COMPREPLY,
  // sorted; empty: left to file name completion, or nothing.
  const struct {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {{"tolvu", "-"}, all},
      {{"tolvu", "--"},
       "--at= --code-segment= --decode-segment= --encrypt --exclude= --force --help --indexed --join --join-pieces --list "
       "--list-segments --no-overwrite-dir --no-recompress --no-same-owner --no-xattrs --null --password-fd= "
       "--password-file= --plan= --single-stream --stdin-name= "
       "--test "
       "--threads= --to-stdout --update --version --versions"},
      {{"tolvu", "--plan", "=", ""}, "0 1 2 4 8"},
      {{"tolvu", "--decode-segment", "=", ""}, ""},
      {{"tolvu", "--v"}, "--version --versions"},
      {{"tolvu", "--th"}, "--threads="},
      {{"tolvu", "-T", ""}, "0 1 2 4 8"},
      {{"tolvu", "-5", "--threads", "=", ""}, "0 1 2 4 8"},
      {{"tolvu", "--threads", "=", "8"}, "8"},
      {{"tolvu", "--threads", ""}, "0 1 2 4 8"},
      {{"tolvu", "-C", "d"}, "data docs"},
      {{"tolvu", "-qC", "do"}, "docs"},
      {{"tolvu", "-t", "-C", "do"}, "docs"},
      {{"tolvu", "--exclude", "=", ""}, ""},
      {{"tolvu", "--stdin-name", "=", ""}, ""},                  // a name of the user's
      {{"tolvu", "--stdin-name", "=", "x", "a.tlv", "-"}, all},  // its value is no archive
      {{"tolvu", "-5", ""}, ""},                                 // the archive: a file name
      {{"tolvu", "-5", "a.tlv", "d"}, ""},                       // files to compress
      {{"tolvu", "-T", "4", "-5", "a.tlv", "-"}, all},           // options after the archive too
      {{"tolvu", "-5", "a.tlv", "--", "-"}, ""},                 // but not after "--"
      {{"tolvu", "a.tlv", "-C", "d"}, "data docs"},
      {{"tolvu", "-l", "a.tlv", ""}, ""},
      {{"tolvu", "a.tlv", "--list", ""}, ""},
      {{"tolvu", "--help", ""}, ""},
      // A version: the numbers the archive holds, and completion goes on
      // after it (--version=V, its older name, as well).
      {{"tolvu", "-l", "v.tlv", "--at", "=", ""}, "1 2 3"},
      {{"tolvu", "-t", "v.tlv", "--at", ""}, "1 2 3"},
      {{"tolvu", "v.tlv", "--version", "=", "2"}, "2"},
      {{"tolvu", "a.tlv", "--at", "=", ""}, "1"},  // an archive no version was added to
      {{"tolvu", "-l", "--at", "=", "1", "v.tlv", "-"}, all},
      {{"tolvu", "-l", "--version", "=", "1", "v.tlv", "-"}, all},
      {{"tolvu", "-l", "--version", "-"}, ""},  // --version alone ends it
  };
  // An archive of three versions, which the script lists with the program.
  for (const char* content : {"1\n", "2\n", "3\n"}) {
    box.write("v/" + std::string(1, content[0]), content);
    ASSERT_EQ(box.tolvu("-q -u v.tlv v").exit_code, 0);
  }
  for (const auto& c : cases) {
    std::string words;
    for (const auto& word : c.words) words += quoted(word) + " ";
    // nproc is hidden so that the counts do not depend on the machine. The
    // elements are sorted with NUL between them, so that one holding a line
    // feed shows as more lines than elements.
    const std::string script =
        "PATH=.:$PATH; nproc() { return 1; }; source " + quoted(kScript) + "; COMP_WORDS=(" + words +
        "); COMP_CWORD=" + std::to_string(c.words.size() - 1) +
        "; _tolvu; declare -p COMPREPLY | cut -d' ' -f2; echo ${#COMPREPLY[@]};"
        " ((${#COMPREPLY[@]})) && printf '%s\\0' \"${COMPREPLY[@]}\" | LC_ALL=C sort -z | tr '\\0' '\\n'; true";
    const auto run = box.shell("bash -c " + quoted(script));
    EXPECT_EQ(run.exit_code, 0) << words << run.err;
    EXPECT_EQ(run.err, "") << words;
    const std::vector<std::string> expected = split(c.expected);
    std::string lines = "-a\n" + std::to_string(expected.size()) + "\n";
    for (const auto& word : expected) lines += word + "\n";
    EXPECT_EQ(run.out, lines) << words;
  }
}

}  // namespace
}  // namespace tolvu::testing
