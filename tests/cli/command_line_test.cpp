// The command line as users meet it, through the real binary: each row a
// command, what it must print and exit with, and what it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// One run of the program. An empty out, err, present or absent means that this check is skipped,
// not that the output must be empty.
struct Row {
  const char* what;
  const char* command;  // run in a sandbox holding a.txt, b.bin, dir/ and old.tlv
  int exit_code;
  const char* out;      // a fragment of standard output ("" for none expected)
  const char* err;      // a fragment of standard error ("" for none expected)
  const char* present;  // a file that must exist afterwards ("" for none)
  const char* absent;   // a file that must not exist afterwards ("" for none)
};

// Fills a sandbox with small inputs and an archive of them.
void populate(const Sandbox& box) {
  // These are the inputs the table's commands name. ASSERT_EQ returns from this function only, so
  // a failure here is recorded but does not stop the calling test by itself.
  box.write("a.txt", "alpha beta gamma alpha beta gamma\n");
  // The length is given because the fourth byte is zero: built from the literal alone, the string
  // would end after three bytes.
  box.write("b.bin", std::string("\x01\x02\x03\x00\xff", 5));
  box.write("dir/one.txt", "one\n");
  box.write("dir/sub/two.txt", "two\n");
  // Two files at level 1, which is what the list and test rows expect to read back.
  ASSERT_EQ(box.tolvu("-1 old.tlv a.txt b.bin").exit_code, 0);
}

TEST(CommandLine, Table) {
  // n.tlv is the archive a command would create, so rows refused for their options name it as
  // absent. The two rows with missing inputs differ on purpose: with a.txt still there the archive
  // is written and the exit code is 1 all the same, while with nothing left to store no archive
  // may appear.
  const Row rows[] = {
      {"help", "--help", 0, "Options:", "", "", ""},
      {"short help", "-h", 0, "-T N, --threads=N", "", "", ""},
      {"version", "-V", 0, "tolvu 0.9.0\n", "", "", ""},
      {"no arguments", "", 0, "To compress", "", "", ""},
      {"a level alone", "-5", 0, "To compress", "", "", ""},
      {"two-digit level", "-10 n.tlv a.txt", 1, "", "bad option -10", "", "n.tlv"},
      {"level with a letter", "-5x n.tlv a.txt", 1, "", "bad option -5x", "", "n.tlv"},
      {"unknown option", "-5 -v n.tlv a.txt", 1, "", "unknown option -v", "", "n.tlv"},
      {"archive named like an option", "-5 -- -v a.txt", 1, "", "may not begin with '-'", "", "-v"},
      {"threads not a number", "-5 -T x n.tlv a.txt", 1, "", "bad number of threads", "", "n.tlv"},
      {"existing archive with a level and files", "-5 old.tlv a.txt", 1, "", "old.tlv exists; remove it", "", ""},
      {"missing input", "-0 n.tlv gone a.txt", 1, "a.txt", "gone: ", "n.tlv", ""},
      {"only missing inputs", "-0 n.tlv gone", 1, "", "gone: ", "", "n.tlv"},
      {"a directory is walked", "-1 n.tlv dir", 0, "dir/sub/two.txt", "", "n.tlv", ""},
      {"compare finds a difference", "old.tlv", 1, "differs", "a.txt: differ at 0", "", ""},
      {"extract a selection", "-C out old.tlv b.bin", 0, "extracted", "", "out/b.bin", "out/a.txt"},
      {"a selection that matches nothing", "-C out old.tlv nothere", 1, "", "nothere: not in the archive", "", ""},
      {"list", "-l old.tlv", 0, "2 files, level 1", "", "", ""},
      {"test", "-t old.tlv", 0, "2 files ok", "", "", ""},
      {"quiet", "-q -C out old.tlv", 0, "", "", "out/a.txt", ""},
      {"mistyped archive, no names on input", "nosuch.tlv", 1, "", "nosuch.tlv: no such archive", "", "nosuch.tlv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new sandbox for each row, so that no row sees files left by an earlier one.
    Sandbox box;
    populate(box);
    // Changed after old.tlv was made from it. The stored text starts with 'a' and this one with
    // 'c', hence the difference at offset 0.
    if (std::string(row.what) == "compare finds a difference") box.write("a.txt", "changed");
    const auto run = box.tolvu(row.command);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
    if (*row.out) {
      EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    }
    if (*row.err) {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
    // The row's empty out field would skip the check above, so silence is demanded here.
    if (std::string(row.what) == "quiet") {
      EXPECT_EQ(run.out, "");
    }
    if (*row.present) {
      EXPECT_TRUE(fs::exists(box.path(row.present))) << row.present;
    }
    if (*row.absent) {
      EXPECT_FALSE(fs::exists(box.path(row.absent))) << row.absent;
    }
    // Nothing is ever left under a temporary name.
    for (const auto& entry : fs::directory_iterator(box.dir())) {
      // Looks for .tmp anywhere in a name, but only at the top level of the sandbox, where the
      // archives are written.
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
  }
}

// The sandbox captures standard output, so it is no terminal. Progress that redraws its line would
// show up as backspaces or carriage returns.
TEST(CommandLine, OutputWithoutATerminalHasNoProgress) {
  Sandbox box;
  box.write("big.txt", std::string(300000, 'x'));
  const auto run = box.tolvu("-1 n.tlv big.txt");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find('\b'), std::string::npos);
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

TEST(CommandLine, AbsoluteNamesAreStoredRelative) {
  Sandbox box;
  box.write("in/deep/file.txt", "content\n");
  const std::string absolute = box.path("in/deep/file.txt").string();
  // The quotes keep the path one word for the shell.
  const auto run = box.tolvu("-0 n.tlv '" + absolute + "'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Removing leading '/'"), std::string::npos) << run.out;
  const auto listing = box.tolvu("-l n.tlv");
  // substr(1) drops the leading '/': a file given as /tmp/box/in/deep/file.txt must be listed as
  // tmp/box/in/deep/file.txt.
  EXPECT_NE(listing.out.find(absolute.substr(1)), std::string::npos) << listing.out;
  const auto back = box.tolvu("-C x n.tlv");
  EXPECT_EQ(back.exit_code, 0) << back.err;
  // The relative name lands below the directory given with -C, with all its parent directories,
  // and not back at the absolute place it came from.
  EXPECT_EQ(box.read("x/" + absolute.substr(1)), "content\n");
}

// Links are stored as links, never followed: what one leads to outside the
// tree is never read. The one-stream form leaves them out.
TEST(CommandLine, LinksAreStoredAsLinksNeverFollowed) {
  // Three links that differ in where they lead. From tree/, real.txt stays in the tree,
  // ../elsewhere.txt reaches the top of the sandbox, and ../../elsewhere.txt leaves the sandbox.
  Sandbox box;
  box.write("tree/real.txt", "real\n");
  box.write("elsewhere.txt", "secret\n");
  fs::create_symlink("real.txt", box.path("tree/inside"));
  fs::create_symlink("../elsewhere.txt", box.path("tree/outside"));
  fs::create_symlink("../../elsewhere.txt", box.path("tree/beyond"));
  const auto run = box.tolvu("-0 n.tlv tree");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("the tree holds 3 symbolic links, which only a segmented archive keeps"), std::string::npos)
      << run.out;
  const auto back = box.tolvu("-C x n.tlv");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  // read_symlink returns the text of the link without following it, so this also works for links
  // whose target does not exist.
  EXPECT_EQ(fs::read_symlink(box.path("x/tree/inside")), "real.txt");
  EXPECT_EQ(fs::read_symlink(box.path("x/tree/outside")), "../elsewhere.txt");
  EXPECT_EQ(box.read("x/tree/inside"), "real\n");
  // Restored as written; one that leads outside where it is extracted is said.
  EXPECT_NE(back.out.find("tree/beyond: symbolic link to ../../elsewhere.txt, which leads outside"), std::string::npos)
      << back.out;
  // Judged from where it is extracted: x/tree/outside leads to x/elsewhere.txt, still inside x,
  // and draws no message. x/tree/beyond leads to elsewhere.txt next to x, which is outside, and is
  // reported above.
  EXPECT_EQ(back.out.find("tree/outside: symbolic link"), std::string::npos) << back.out;
  // The target was not asked for and must not have come along in place of its link.
  EXPECT_FALSE(fs::exists(box.path("x/elsewhere.txt")));
  const auto listing = box.tolvu("-l n.tlv");
  EXPECT_NE(listing.out.find("link        tree/inside -> real.txt\n"), std::string::npos) << listing.out;

  const auto single = box.tolvu("-0 --single-stream s.tlv tree");
  ASSERT_EQ(single.exit_code, 1) << single.err;  // something asked for is not in the archive
  EXPECT_NE(single.err.find("tree/outside: symbolic link, left out\n"), std::string::npos) << single.err;
  // rfind with position 0 can match only at the start, so this is a test for a prefix. The header
  // has the level, one line with the size 5 of "real\n" and its name, and then the end byte 0x1A:
  // directly after the first file, so no link has an entry. The prefix tests on archives further
  // down work the same way.
  EXPECT_EQ(box.read("s.tlv").rfind("tolvu -0\r\n5\ttree/real.txt\r\n\x1a", 0), 0u);
}

// As the archive's name, - stands for standard output when compressing and for standard input when
// reading. A pipe cannot seek, so neither side may go back to an earlier byte.
TEST(CommandLine, ArchiveThroughPipesBothWays) {
  Sandbox box;
  box.write("a.txt", "through a pipe and back\n");
  box.write("b.bin", std::string(1000, '\x07'));
  fs::create_directory(box.path("out"));
  const auto run = box.shell("./tolvu -2 - a.txt b.bin | ./tolvu -C out -");
  // By default a shell reports only the status of the last command in a pipe, here the reader, so
  // the contents are compared as well.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(box.read("out/a.txt"), "through a pipe and back\n");
  EXPECT_EQ(box.read("out/b.bin"), std::string(1000, '\x07'));
  const auto test = box.shell("./tolvu -2 - a.txt | ./tolvu -t -");
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_NE(test.out.find("1 file ok"), std::string::npos) << test.out;
  const auto listing = box.shell("./tolvu -2 - a.txt b.bin | ./tolvu -l -");
  EXPECT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_NE(listing.out.find("2 files, level 2"), std::string::npos) << listing.out;
}

TEST(CommandLine, InterruptedCompressionLeavesNothing) {
  Sandbox box;
  std::string data;
  // About 4 MB of numbers that hardly repeat, to keep level 3 busy beyond the half second before
  // the signal. If coding ended sooner, n.tlv would be listed and the test would fail.
  for (uint32_t i = 0; data.size() < 4000000; ++i) data += std::to_string(i * 7919u) + " ";
  box.write("big.txt", data);
  // The program is stopped while it codes; neither the archive nor its
  // temporary file may remain.
  const auto run =
      box.shell("./tolvu -3 n.tlv big.txt >/dev/null & pid=$!; sleep 0.5; kill -INT $pid; wait $pid; ls -a");
  EXPECT_EQ(run.out.find("n.tlv"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(".tmp"), std::string::npos) << run.out;
}

// Mode and time are set to values that a newly created file would not get by itself, so they can
// match after extraction only if they were stored and restored.
TEST(CommandLine, PermissionsAndTimesAreRestored) {
  Sandbox box;
  box.write("script.sh", "#!/bin/sh\necho hi\n");
  ASSERT_EQ(chmod(box.path("script.sh").c_str(), 0751), 0);
  // touch reads the date in the local time zone. The checks compare with the original's own stat
  // rather than a fixed number, so the zone does not matter.
  ASSERT_EQ(box.shell("touch -d '2001-02-03 04:05:06' script.sh").exit_code, 0);
  ASSERT_EQ(box.tolvu("-1 n.tlv script.sh").exit_code, 0);
  ASSERT_EQ(box.tolvu("-C x n.tlv").exit_code, 0);
  struct stat original, restored;
  ASSERT_EQ(stat(box.path("script.sh").c_str(), &original), 0);
  ASSERT_EQ(stat(box.path("x/script.sh").c_str(), &restored), 0);
  // The mask drops the file type and keeps the permission bits along with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(restored.st_mode & 07777, 0751u);
  EXPECT_EQ(restored.st_mtim.tv_sec, original.st_mtim.tv_sec);
  EXPECT_EQ(restored.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
}

// With no files on the command line, names are read from standard input, one on a line.
TEST(CommandLine, NamesFromInputKeepTheirLastLineAndRefuseWhatTheHeaderCannotCarry) {
  Sandbox box;
  box.write("first", "1");
  box.write("last", "2");
  // The byte 0x1A ends the header of the one-stream form, so a name that holds it cannot be
  // written there.
  box.write(std::string("odd\x1a") + "name", "3");
  // The last name has no line break after it and must still be read. The refused name makes the
  // exit code 1, yet the other two are stored, which is why the listing counts 2 files.
  const auto run = box.tolvu("-0 n.tlv", std::string("first\nodd\x1aname\nlast"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot carry"), std::string::npos) << run.err;
  const auto listing = box.tolvu("-l n.tlv");
  EXPECT_NE(listing.out.find("first"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("last"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("2 files"), std::string::npos) << listing.out;
}

}  // namespace
}  // namespace tolvu::testing

namespace tolvu::testing {
namespace {

// What a tree keeps besides its files, said as it is written and listed.
TEST(CommandLine, TreesListTheirDirectoriesLinksFifosAndHardLinks) {
  // One of each kind of entry beside a plain file, plus a second link with a control byte in both
  // its name and its target.
  Sandbox box;
  box.write("tree/a.txt", "some text\n");
  fs::create_directories(box.path("tree/empty"));
  fs::create_symlink("a.txt", box.path("tree/link"));
  // Sorts after a.txt; the listing is expected to show a.txt as the file and this name as the link
  // to it.
  fs::create_hard_link(box.path("tree/a.txt"), box.path("tree/z-second"));
  ASSERT_EQ(box.shell("mkfifo tree/pipe").exit_code, 0);
  fs::create_symlink("esc\x1b[2J", box.path("tree/odd\x1b"));
  const auto run = box.tolvu("-0 n.tlv tree");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The two links are link and the odd one. Only directories that are empty are counted here, so
  // tree/ itself is not mentioned.
  EXPECT_NE(run.out.find("n.tlv: the tree holds 2 symbolic links, 1 empty directory, 1 hard link, 1 FIFO, which only "
                         "a segmented archive keeps: written as one (--single-stream writes the one-stream form "
                         "without them)"),
            std::string::npos)
      << run.out;
  const auto listing = box.tolvu("-l n.tlv");
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  // Both names of the hard-linked file count as files, which makes 2. The 5 other entries are
  // tree/, tree/empty/, the two symbolic links and the FIFO. The escape byte must come out as the
  // four characters \x1B, or a terminal would act on the sequence in the listing.
  for (const char* line :
       {"  directory   tree/\n", "  directory   tree/empty/\n", "  link        tree/link -> a.txt\n",
        "  fifo        tree/pipe\n", " tree/z-second (link to tree/a.txt)\n",
        "  link        tree/odd\\x1B -> esc\\x1B[2J\n", "2 files, 5 other entries, level 0, 1 segment\n"}) {
    EXPECT_NE(listing.out.find(line), std::string::npos) << line << "\n" << listing.out;
  }
  const auto tested = box.tolvu("-t n.tlv");
  EXPECT_EQ(tested.exit_code, 0) << tested.err;
  // The directories, links and FIFOs are counted apart from the files.
  EXPECT_NE(tested.out.find("2 files, 5 other entries ok"), std::string::npos) << tested.out;
  const auto extracted = box.tolvu("-C out n.tlv");
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_NE(extracted.out.find("0\ttree/empty/: extracted\n"), std::string::npos) << extracted.out;
  EXPECT_EQ(fs::read_symlink(box.path("out/tree/link")), "a.txt");
}

// Extracting again over a tree gives its directories the stored mode, as
// tar does, unless --no-overwrite-dir; -t and -l write none.
TEST(CommandLine, ExistingDirectoriesAreOverwrittenUnlessKept) {
  // tree/d is stored with mode 0751 and extracted over an existing directory with mode 0700, so
  // the mode found afterwards tells which of the two won.
  Sandbox box;
  box.write("tree/d/a.txt", "a\n");
  // An empty directory makes the archive one that keeps directories.
  ASSERT_EQ(box.shell("mkdir tree/empty && chmod 0751 tree/d").exit_code, 0);
  ASSERT_EQ(box.tolvu("-q -1 n.tlv tree").exit_code, 0);
  const struct {
    const char* options;
    const char* mode;
  } rows[] = {{"", "751"}, {"--no-overwrite-dir ", "700"}};
  for (const auto& row : rows) {
    // Made anew for each row: the first extraction leaves 751 behind, which would spoil the
    // second.
    ASSERT_EQ(box.shell("rm -rf out && mkdir -p out/tree/d && chmod 0700 out/tree/d").exit_code, 0);
    const auto run = box.tolvu(std::string("-q ") + row.options + "-C out n.tlv");
    EXPECT_EQ(run.exit_code, 0) << row.options << run.err;
    EXPECT_EQ(box.shell("stat -c %a out/tree/d").out, std::string(row.mode) + "\n") << row.options;
  }
  // Testing writes no directories, so the option has nothing to act on and is refused rather than
  // ignored.
  const auto refused = box.tolvu("--no-overwrite-dir -t n.tlv");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("--no-overwrite-dir keeps existing directories when extracting"), std::string::npos)
      << refused.err;
}

// A user attribute is kept (the archive segmented for it) and set again;
// --no-xattrs stores none and goes with compressing or extracting only.
TEST(CommandLine, ExtendedAttributesAreKeptUnlessLeftOut) {
  Sandbox box;
  box.write("a.txt", "text\n");
  // The value is 2 bytes without a closing zero. Not every file system takes user attributes, and
  // then the test is skipped instead of failing.
  if (setxattr(box.path("a.txt").c_str(), "user.comment", "hi", 2, 0) != 0) {
    GTEST_SKIP() << "the sandbox's file system keeps no user attributes";
  }
  ASSERT_EQ(box.tolvu("-q -1 n.tlv a.txt").exit_code, 0);
  // A single plain file would fit the one-stream form; the attribute alone brings about the
  // catalog header.
  EXPECT_EQ(box.read("n.tlv").rfind("tolvu catalog -1\r\n", 0), 0u);
  ASSERT_EQ(box.tolvu("-q -C out n.tlv").exit_code, 0);
  // Filled with zeros because getxattr adds none: the 2 bytes read are then a proper C string for
  // the comparison below.
  char value[8] = {};
  EXPECT_EQ(getxattr(box.path("out/a.txt").c_str(), "user.comment", value, sizeof value), 2);
  EXPECT_EQ(std::string(value), "hi");
  ASSERT_EQ(box.tolvu("-q -1 --no-xattrs m.tlv a.txt").exit_code, 0);
  // With the attribute left out, nothing needs the segmented form and the header is the one-stream
  // one again.
  EXPECT_EQ(box.read("m.tlv").rfind("tolvu -1\r\n", 0), 0u);
  const auto refused = box.tolvu("--no-xattrs -t n.tlv");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("--no-xattrs goes with compressing (none stored) or extracting (none restored)"),
            std::string::npos)
      << refused.err;
}

TEST(CommandLine, TheOneStreamFormAndOwnersAreAskedForPlainly) {
  Sandbox box;
  box.write("a.txt", "text\n");
  // old.tlv does not exist in this sandbox, so the messages expected for it must come from
  // checking the options, before the archive is opened.
  const struct {
    std::string arguments;
    const char* said;
  } refused[] = {
      {"--single-stream -T2 n.tlv a.txt", "--single-stream writes one stream, coded on one thread: it does not go "
                                          "with -T2"},
      {"--single-stream -l old.tlv", "--single-stream only goes with compressing"},
      {"--no-same-owner -t old.tlv", "--no-same-owner goes with compressing"},
      {"--single-stream=yes n.tlv a.txt", "--single-stream takes no value"},
  };
  for (const auto& row : refused) {
    const auto run = box.tolvu(row.arguments);
    EXPECT_EQ(run.exit_code, 1) << row.arguments;
    EXPECT_NE(run.err.find(row.said), std::string::npos) << row.arguments << ": " << run.err;
  }
  // The counterpart of the refusals: one thread goes with --single-stream where -T2 does not, and
  // --no-same-owner is accepted when compressing.
  ASSERT_EQ(box.tolvu("-0 --single-stream -T1 --no-same-owner n.tlv a.txt").exit_code, 0);
  EXPECT_EQ(box.read("n.tlv").rfind("tolvu -0\r\n", 0), 0u);
  // n.tlv exists now and no files are named, so this is not a request to compress and the option
  // has no place in it.
  const auto again = box.tolvu("--single-stream n.tlv");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("--single-stream, --null and --exclude only go with compressing"), std::string::npos)
      << again.err;
  // Refused with -t above, but accepted when extracting.
  EXPECT_EQ(box.tolvu("--no-same-owner -C out n.tlv").exit_code, 0);
  // More than one stream holds is refused before a byte is read (a sparse file).
  ASSERT_EQ(box.shell("truncate -s 2200M big").exit_code, 0);
  const auto big = box.tolvu("--single-stream big.tlv big");
  EXPECT_EQ(big.exit_code, 1);
  EXPECT_NE(big.err.find("the files total more than one stream holds (2 GB), and --single-stream writes one; nothing "
                         "written"),
            std::string::npos)
      << big.err;
  EXPECT_FALSE(fs::exists(box.path("big.tlv")));
}

}  // namespace
}  // namespace tolvu::testing

namespace tolvu::testing {
namespace {

// --encrypt through the command line: the passphrase from a file or a
// descriptor, never a word of the command; wrong, it is one line and exit
// 1; nowhere in the archive, a message or a temporary file; refused where
// it cannot hold.
TEST(CommandLine, EncryptedArchivesTakeTheirPassphraseFromAFileOrADescriptor) {
  // One archive is made with the right passphrase and then read with the right one, a wrong one
  // and none; after that come the combinations of options that must be refused.
  Sandbox box;
  // Kept in a variable because the checks below search for exactly this text in the output, the
  // archive and the temporary files.
  const std::string secret = "correct horse battery staple 42";
  box.write("pw", secret + "\n");
  box.write("bad", "not the passphrase\n");
  box.write("d/a.txt", "some text to keep\n");
  box.write("d/b.txt", "more text to keep\n");
  fs::create_directories(box.path("tmp"));
  // TMPDIR points temporary files to a directory of the sandbox, so that the loop below can search
  // whatever was left there.
  const RunResult made = box.shell("TMPDIR=tmp ./tolvu -1 --encrypt --password-file=pw e.tlv d");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(box.read("e.tlv").rfind("tolvu sealed\r\n", 0), 0u);
  // The shell opens pw as descriptor 3, and the program is told only the number.
  const RunResult listed = box.shell("TMPDIR=tmp ./tolvu -l --password-fd=3 e.tlv 3<pw");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("d/b.txt"), std::string::npos);
  const RunResult wrong = box.tolvu("-t --password-file=bad e.tlv");
  EXPECT_EQ(wrong.exit_code, 1);
  // Compared as a whole and not searched for a fragment: nothing else may be said, before or after
  // this line.
  EXPECT_EQ(wrong.err, "e.tlv: wrong passphrase; nothing read\n");
  // Neither a passphrase option nor anything on standard input, so the command must fail without
  // extracting a file.
  const RunResult none = box.tolvu("-C out e.tlv", "");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_FALSE(fs::exists(box.path("out/d/a.txt")));
  // Failed runs are searched too, as an error message could repeat the passphrase as easily as a
  // listing could.
  for (const RunResult* run : {&made, &listed, &wrong, &none}) {
    EXPECT_EQ((run->out + run->err).find(secret), std::string::npos);
  }
  EXPECT_EQ(box.read("e.tlv").find(secret), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(box.path("tmp"))) {
    EXPECT_EQ(read_file(entry.path()).find(secret), std::string::npos) << entry.path();
  }
  // Each row does give a passphrase, so none of them can be refused merely for the lack of one.
  // The last row gives two sources, of which only one is allowed.
  const struct {
    const char* arguments;
    const char* said;
  } refused[] = {
      {"--encrypt --single-stream --password-file=pw s.tlv d", "the one-stream form has none"},
      {"--encrypt --indexed --password-file=pw s.tlv d", "the indexed form has none"},
      {"--plan=2 --encrypt --password-file=pw p.plan d", "--plan does not go with --encrypt"},
      {"-t --encrypt --password-file=pw e.tlv", "--encrypt goes with compressing or -u"},
      {"-t --password-file=pw --password-fd=0 e.tlv", "one of them"},
  };
  for (const auto& row : refused) {
    const RunResult run = box.tolvu(row.arguments);
    EXPECT_EQ(run.exit_code, 1) << row.arguments;
    EXPECT_NE(run.err.find(row.said), std::string::npos) << row.arguments << ": " << run.err;
  }
}

}  // namespace
}  // namespace tolvu::testing
