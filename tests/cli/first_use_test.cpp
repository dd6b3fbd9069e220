// What a new user types first, habits from tar, 7-Zip, zpaq, xz and zstd
// included, through the real binary. Each table row is a shell line run in
// a sandbox of small files, the exit code, and a fragment of one stream.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/english_prose.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// Names the captured stream in which a row's text is looked for. The other stream is not checked
// by expect_case(), only printed when the fragment is missing.
enum class Stream { out, err };

// One table row, filled by position. The last two members have defaults, so short rows stop after
// text, but a row that sets absent must also give input, which is why many rows hold an empty
// string before the file name.
struct Case {
  std::string command;  // run by the shell in a sandbox holding the files of populate()
  int exit_code;
  Stream stream;  // where text must appear
  // Matched as a substring anywhere in the stream, so a leading tab, space or newline in a row
  // pins where the fragment begins. An empty text would match every run.
  std::string text;
  std::string input = "";   // standard input
  // Relative to the sandbox. Empty means that nothing is checked.
  std::string absent = "";  // a file that must not exist afterwards
};

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, so the
// caller still goes on to run its command, and the first failure reported is the one to read.
void populate(const Sandbox& box) {
  box.write("a.txt", "alpha beta gamma\n");
  // The explicit length keeps the NUL and the byte after it; built from the literal alone, the
  // string would end after two bytes. Rows that print a 4 before b.bin rely on this size.
  box.write("b.bin", std::string("\x01\x02\x00\xff", 4));
  box.write("dir/one.txt", "one\n");
  box.write("dir/sub/two.txt", "two\n");
  // Every sandbox thus starts with an archive of exactly two files at level 0, while dir stays out
  // of it. Rows expecting "2 files, level 0" or "holds none of them" depend on both facts.
  ASSERT_EQ(box.tolvu("-0 old.tlv a.txt b.bin").exit_code, 0);
}

// Runs the case in a fresh sandbox and checks it; returns the run for more.
RunResult expect_case(const Case& c) {
  // The rows of a table share one loop, so without the trace a failure would not say which command
  // it came from.
  SCOPED_TRACE(c.command);
  Sandbox box;
  populate(box);
  // The exit code is that of the whole shell line. With && an earlier failure shows through; after
  // a semicolon only the last command counts, and some rows use that to look at the sandbox after
  // a run that fails.
  const RunResult run = box.shell(c.command, c.input);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  // Binds a reference to a member of run, which outlives it, so no output is copied.
  const std::string& text = c.stream == Stream::out ? run.out : run.err;
  EXPECT_NE(text.find(c.text), std::string::npos) << "out:\n" << run.out << "err:\n" << run.err;
  if (!c.absent.empty()) {
    // exists() follows symbolic links, so a link whose target was never created counts as absent.
    EXPECT_FALSE(fs::exists(box.path(c.absent))) << c.absent;
  }
  return run;
}

// In the refused rows the absent file is the command word itself: taken as an archive name, "x" in
// "tolvu x old.tlv" would have become a new archive holding old.tlv. The last four rows show that
// reading still works, for example when the word is written ./x or stands before a.txt.
TEST(FirstUse, OtherArchiversCommandWordsAreRefusedWithTheTolvuForm) {
  const Case cases[] = {
      {"./tolvu x old.tlv", 1, Stream::err, "to extract (what tolvu does with an archive by default): tolvu old.tlv",
       "", "x"},
      {"./tolvu l old.tlv", 1, Stream::err, "to list: tolvu -l old.tlv", "", "l"},
      {"./tolvu t old.tlv", 1, Stream::err, "to test: tolvu -t old.tlv; to list: tolvu -l old.tlv", "", "t"},
      {"./tolvu a new.tlv dir", 1, Stream::err,
       "to compress (tolvu creates an archive that does not exist): "
       "tolvu new.tlv dir",
       "", "a"},
      {"./tolvu add new.tlv a.txt", 1, Stream::err, "tolvu new.tlv a.txt", "", "add"},
      {"./tolvu xvf old.tlv", 1, Stream::err, "tolvu old.tlv\n(for an archive named xvf, write ./xvf)", "", "xvf"},
      {"./tolvu extract old.tlv", 1, Stream::err, "to extract", "", "extract"},
      {"./tolvu u old.tlv a.txt", 1, Stream::err,
       "tolvu never changes what an archive holds; to add the files as they are now as a new version: tolvu -u old.tlv "
       "a.txt",
       "", "u"},
      // What is not one of those words, or not before an archive, is the
      // archive as ever.
      {"./tolvu -0 ./x old.tlv >/dev/null && ./tolvu -l x", 0, Stream::out, " old.tlv\n"},
      {"./tolvu -0 out old.tlv >/dev/null && ./tolvu -l out", 0, Stream::out, " old.tlv\n"},
      {"./tolvu -0 x a.txt >/dev/null && ./tolvu -l x", 0, Stream::out, " a.txt\n"},
      {"./tolvu -0 l a.txt >/dev/null && ./tolvu l a.txt", 0, Stream::out, "a.txt: identical\n"},
  };
  // Each row gets its own sandbox, so rows can reuse names such as x and may be added or moved
  // freely.
  for (const Case& c : cases) expect_case(c);
}

TEST(FirstUse, NamesFromInputAreTakenWholeAndOnce) {
  // The length is counted by hand: 11 + 1 bytes for the first name and 15 + 1 for the second make
  // 28, both NULs included. Without it the string would end at the first NUL, and a changed name
  // needs a new count.
  const std::string nul_list("dir/one.txt\0dir/sub/two.txt\0", 28);
  // The rows on duplicates count files. "find dir" prints dir, dir/one.txt, dir/sub and
  // dir/sub/two.txt, and walking each directory named would store files again, yet the list must
  // say 2. Likewise "dir/sub dir" reaches two.txt by two ways. The last row names an existing
  // archive, so the run extracts and --null is refused even though names are waiting on standard
  // input.
  const Case cases[] = {
      {"find dir -type f -print0 | ./tolvu -0 n.tlv", 1, Stream::err,
       "the names on standard input hold a NUL byte; for names ended by NUL (find -print0) give --null", "", "n.tlv"},
      {"./tolvu -0 n.tlv", 1, Stream::err, "give --null", nul_list, "n.tlv"},
      {"./tolvu -0 --null n.tlv >/dev/null && ./tolvu -l n.tlv", 0, Stream::out, "2 files, level 0", nul_list},
      // A blank line is skipped; the names after it count.
      {"./tolvu -0 n.tlv >/dev/null && ./tolvu -l n.tlv", 0, Stream::out, "2 files, level 0", "a.txt\n\nb.bin\n"},
      {"./tolvu -0 n.tlv", 1, Stream::err, "gone: No such file or directory, left out", "a.txt\n\ngone\n"},
      // find names each directory before its files: each file once.
      {"find dir | ./tolvu -0 n.tlv >/dev/null && ./tolvu -l n.tlv", 0, Stream::out, "2 files, level 0"},
      {"./tolvu -0 n.tlv dir/sub dir >/dev/null && ./tolvu -l n.tlv", 0, Stream::out, "2 files, level 0"},
      {"./tolvu --null -0 n.tlv a.txt", 1, Stream::err, "--null is for names read from standard input", "", "n.tlv"},
      {"./tolvu --null old.tlv", 1, Stream::err, "--null and --exclude only go with compressing", nul_list},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(FirstUse, WhatIsNotStoredIsLeftOutOnStandardErrorAndCounted) {
  // Every row must leave out exactly one input, because the loop below asks for a count of 1. The
  // FIFO rows start no writer, so a program that opened the FIFO for plain reading would block
  // rather than fail. The row with -q shows that these messages are still printed when output is
  // quiet.
  const Case cases[] = {
      // The one-stream form holds no FIFO nor link (a segmented archive does).
      {"mkfifo dir/fifo && ./tolvu --single-stream -0 n.tlv dir", 1, Stream::err,
       "dir/fifo: not a regular file, left out\n"},
      {"mkfifo fifo && ./tolvu --single-stream -0 n.tlv fifo a.txt", 1, Stream::err,
       "fifo: not a regular file, left out\n"},
      {"mkfifo fifo && ./tolvu --single-stream -0 -T1 n.tlv fifo a.txt", 1, Stream::err,
       "fifo: not a regular file, left out\n"},
      {"ln -s ../../a.txt dir/sub/out && ./tolvu --single-stream -q -0 n.tlv dir", 1, Stream::err,
       "dir/sub/out: symbolic link, left out\n"},
      {"./tolvu -0 n.tlv a.txt /dev/null", 1, Stream::err, "dev/null: not a regular file, left out\n"},
      {"./tolvu -0 n.tlv gone a.txt", 1, Stream::err, "gone: No such file or directory, left out\n"},
  };
  for (const Case& c : cases) {
    // The run is kept because the checks below apply to all rows and need both streams.
    const RunResult run = expect_case(c);
    EXPECT_NE(run.err.find("tolvu: 1 input left out\n"), std::string::npos) << run.err;
    // The notice belongs to standard error alone. These two checks keep it, in either wording,
    // from being repeated on standard output.
    EXPECT_EQ(run.out.find("skipped"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("left out"), std::string::npos) << run.out;
  }
}

TEST(FirstUse, EachLineSaysWhatHappenedOnceAndTheSameWay) {
  // The expected words follow from the sandbox: a.txt is "identical" when old.tlv is extracted
  // over the unchanged files, but "extracted" when -C x sends it to a new directory. A fragment
  // that starts with a newline must open its line. In the x5 row nothing matches, so the target
  // directory must not be made either. In the last row the archive goes to standard output, hence
  // the redirection.
  const Case cases[] = {
      {"./tolvu -0 n.tlv a.txt b.bin", 0, Stream::out, "4\tb.bin: -> 5\n"},
      {"./tolvu old.tlv", 0, Stream::out, "\ta.txt: identical\n"},
      {"./tolvu -C x old.tlv", 0, Stream::out, "\ta.txt: extracted\n"},
      {"./tolvu -t old.tlv a.txt", 0, Stream::out, "\n1 file ok in "},
      {"./tolvu old.tlv dir", 1, Stream::err,
       "old.tlv exists, so the names after it select files to extract, and it holds none of them; to add them as a "
       "new version: tolvu -u old.tlv dir (or write a new archive: tolvu NEW.tlv dir)"},
      {"./tolvu old.tlv a.txt dir", 1, Stream::err, "dir: not in the archive"},
      {"./tolvu -C x5 old.tlv nothing", 1, Stream::err, "nothing: not in the archive", "", "x5"},
      {"./tolvu -0 -T2 s.tlv a.txt b.bin >/dev/null && ./tolvu -C y s.tlv", 0, Stream::out,
       ", 2 segments on 2 threads\n"},
      {"./tolvu -t old.tlv", 0, Stream::out, "\n2 files ok in "},
      {"./tolvu -0 - a.txt 2>/dev/null >n.tlv && ./tolvu -l n.tlv", 0, Stream::out, "  1 file, level 0\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = expect_case(c);
    // Catches padding left at the end of a line, in every row and not only in the line the row
    // names.
    EXPECT_EQ(run.out.find(" \n"), std::string::npos) << "a line ends in a space:\n" << run.out;
    // The fragment is short enough to catch "sec" and "seconds" alike, yet does not match "
    // segments", which one row prints.
    EXPECT_EQ(run.out.find(" sec"), std::string::npos) << run.out;
  }
}

TEST(FirstUse, OtherArchiversOptionsGetTheTolvuWay) {
  // Some rows prove more than their text. After the cut archive fails, the semicolon lets cat run
  // and show that a.txt still says "changed". "test ! -s o" requires that -q printed nothing. In
  // the --threads row both spellings must give equal archives, and one made without the option
  // must differ, so an ignored option would fail. With -u only a.txt is named, so b.bin counts as
  // the 1 deleted.
  const Case cases[] = {
      {"./tolvu -v old.tlv", 1, Stream::err, "unknown option -v: a line per file is printed by default; -q prints"},
      {"./tolvu -f n.tlv a.txt", 1, Stream::err, "-f replaces existing files when extracting; n.tlv does not exist", "",
       "n.tlv"},
      {"echo changed > a.txt && ./tolvu -f old.tlv && cat a.txt", 0, Stream::out,
       "\ta.txt: extracted\n4\tb.bin: extracted\n"},
      {"echo changed > a.txt && ./tolvu --force old.tlv a.txt >/dev/null && cat a.txt", 0, Stream::out,
       "alpha beta gamma\n"},
      {"echo changed > a.txt && head -c 35 old.tlv > cut.tlv && ./tolvu -f cut.tlv; cat a.txt", 0, Stream::out,
       "changed\n"},
      {"./tolvu -t -f old.tlv", 1, Stream::err, "-f replaces existing files when extracting; -t and -l write none"},
      {"./tolvu -k n.tlv a.txt", 1, Stream::err, "tolvu always keeps the files it compresses", "", "n.tlv"},
      {"./tolvu -x old.tlv", 1, Stream::err, "tolvu extracts by default: tolvu ARCHIVE"},
      {"./tolvu -xvf old.tlv", 1, Stream::err, "bad option -xvf: no option -x; tolvu extracts by default"},
      {"./tolvu -d old.tlv", 1, Stream::err, "tolvu extracts by default: tolvu ARCHIVE"},
      {"./tolvu -e old.tlv", 1, Stream::err, "tolvu extracts by default: tolvu ARCHIVE"},
      {"./tolvu -o out old.tlv", 1, Stream::err, "to extract into DIR: tolvu -C DIR ARCHIVE"},
      {"./tolvu -r n.tlv dir", 1, Stream::err, "directories are walked recursively by default"},
      {"./tolvu -u old.tlv a.txt", 0, Stream::out, "old.tlv: version 2: 0 added, 0 changed, 1 deleted"},
      {"./tolvu -p old.tlv", 1, Stream::err, "permissions and modification times are always stored and restored"},
      {"./tolvu -c n.tlv a.txt", 1, Stream::err, "an archive that does not exist is created: tolvu ARCHIVE FILE"},
      {"./tolvu --long n.tlv a.txt", 1, Stream::err, "the history grows with the level"},
      {"./tolvu --verbose old.tlv", 1, Stream::err, "-q prints errors only"},
      {"./tolvu -mx9 n.tlv a.txt", 1, Stream::err, "bad option -mx9: levels are -0 to -9"},
      {"./tolvu -19 n.tlv a.txt", 1, Stream::err, "bad option -19: levels are -0 to -9"},
      {"./tolvu -9e n.tlv a.txt", 1, Stream::err, "bad option -9e: levels are -0 to -9", "", "n.tlv"},
      {"./tolvu -t -l old.tlv", 1, Stream::err, "-t tests every stored file and -l lists them: give one"},
      {"./tolvu -tl old.tlv", 1, Stream::err, "give one of the two"},
      {"./tolvu -5 -l old.tlv", 1, Stream::err, "a level or -T only goes with compressing"},
      {"./tolvu old.tlv -3 -t", 1, Stream::err, "a level or -T only goes with compressing"},
      // Accepted: long forms, values apart, groups, options after the
      // archive (GNU order) until "--".
      {"./tolvu --list old.tlv", 0, Stream::out, "2 files, level 0"},
      {"./tolvu --test old.tlv", 0, Stream::out, "2 files ok"},
      {"./tolvu old.tlv -l", 0, Stream::out, "2 files, level 0"},
      {"./tolvu old.tlv --test", 0, Stream::out, "2 files ok"},
      {"./tolvu old.tlv -- -l", 1, Stream::err, "-l: not in the archive"},
      {"./tolvu -q0 n.tlv a.txt >o && test ! -s o && ./tolvu -l n.tlv", 0, Stream::out, "1 file, level 0"},
      {"./tolvu -0q n.tlv a.txt >o && test ! -s o && ./tolvu -l n.tlv", 0, Stream::out, "1 file, level 0"},
      {"./tolvu n.tlv a.txt -0 -q >o && test ! -s o && ./tolvu -l n.tlv", 0, Stream::out, "1 file, level 0"},
      {"./tolvu -0 --threads 2 n.tlv a.txt b.bin >/dev/null && ./tolvu -0 --threads=2 m.tlv a.txt b.bin >/dev/null"
       " && ./tolvu -0 p.tlv a.txt b.bin >/dev/null && cmp n.tlv m.tlv && ! cmp -s n.tlv p.tlv && echo same",
       0, Stream::out, "same\n"},
      // The two forms that were there before stay.
      {"./tolvu -C x old.tlv && cmp x/a.txt a.txt", 0, Stream::out, "a.txt: extracted\n"},
      {"./tolvu -0 n.tlv a.txt", 0, Stream::out, "a.txt: -> "},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(FirstUse, ExcludeLeavesMatchingNamesOutWhenCompressing) {
  // Appended to commands that should succeed, so that the row checks the listing of the archive
  // and not the output of compressing. It is a std::string so that + can join it to the literals.
  const std::string list = " >/dev/null && ./tolvu -l n.tlv";
  // The patterns are quoted so that the shell passes them on unexpanded. With '*.txt' all three
  // text files go and b.bin is the 1 file, while dir and dir/sub remain as the 2 other entries.
  // With 'dir/s*' the whole of dir/sub goes, leaving dir/one.txt and a.txt. In the --single-stream
  // pair the first run fails for the empty directory, so the second row uses a semicolon to list
  // the archive anyway.
  const Case cases[] = {
      {"./tolvu -0 --exclude='*.txt' n.tlv dir a.txt b.bin" + list, 0, Stream::out, " b.bin\n     "},
      // The directories stay, empty, as tar keeps them (and only a segmented archive holds them).
      {"./tolvu -0 --exclude='*.txt' n.tlv dir a.txt b.bin" + list, 0, Stream::out,
       "1 file, 2 other entries, level 0, 1 segment"},
      {"./tolvu -0 --single-stream --exclude='*.txt' n.tlv dir a.txt b.bin", 1, Stream::err,
       "dir/sub: empty directory, left out\n"},
      {"./tolvu -0 --single-stream --exclude='*.txt' n.tlv dir a.txt b.bin 2>/dev/null; ./tolvu -l n.tlv", 0,
       Stream::out, "1 file, level 0\n"},
      {"./tolvu -0 --exclude sub n.tlv dir" + list, 0, Stream::out, " dir/one.txt\n     "},
      {"./tolvu -0 --exclude='dir/s*' n.tlv dir a.txt" + list, 0, Stream::out, "2 files, level 0"},
      {"./tolvu -0 n.tlv --exclude=one.txt -C dir ." + list, 0, Stream::out, " ./sub/two.txt\n     "},
      {"./tolvu -0 --exclude='*' n.tlv a.txt", 1, Stream::err, "no file to store; no archive written", "", "n.tlv"},
      {"./tolvu --exclude='*' old.tlv", 1, Stream::err, "--null and --exclude only go with compressing"},
      {"./tolvu -l --exclude='*' old.tlv", 1, Stream::err, "--null and --exclude only go with compressing"},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(FirstUse, TheNamesPromptSaysTheArchiveIsMissingAndHowToCancel) {
  // This sandbox serves only to look for script; the rows run in sandboxes of their own.
  Sandbox box;
  // GTEST_SKIP returns from the test, so nothing below runs on a system without the command.
  if (box.shell("command -v script").exit_code != 0) GTEST_SKIP() << "no script(1) for a terminal";
  // script(1) gives the program a terminal; its output is the terminal's.
  const Case cases[] = {
      {"script -qec './tolvu typo.tlv' /dev/null", 1, Stream::out,
       "tolvu: typo.tlv does not exist; to create it, type the names of the files to store, one per line, then "
       "Ctrl-D (Ctrl-D on an empty list or Ctrl-C cancels)",
       "", "typo.tlv"},
      {"script -qec './tolvu typo.tlv' /dev/null", 1, Stream::out, "no names given; no archive written", "",
       "typo.tlv"},
      {"script -qec './tolvu -0 typo.tlv' /dev/null >/dev/null && ./tolvu -l typo.tlv", 0, Stream::out,
       "1 file, level 0", "a.txt\n"},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(FirstUse, DirectoryOptionAppliesToCompressingAndIsCheckedFirst) {
  // When compressing, names are looked up inside the -C directory and stored without it: the space
  // before sub/two.txt rules out a dir/ prefix, and a.txt, which lies outside dir, is not found.
  // Extracting creates a missing directory, compressing refuses it. For the dangling link the
  // absent file is its target, which must not be created through the link.
  const Case cases[] = {
      {"./tolvu -0 -C dir n.tlv one.txt sub >/dev/null && ./tolvu -l n.tlv", 0, Stream::out, " sub/two.txt\n"},
      {"./tolvu -0 -C dir n.tlv >/dev/null && ./tolvu -l n.tlv", 0, Stream::out, " sub/two.txt\n", "sub/two.txt\n"},
      {"./tolvu -0 -C dir n.tlv a.txt", 1, Stream::err, "a.txt: No such file or directory, left out", "", "n.tlv"},
      {"ln -s nowhere gone && ./tolvu -C gone old.tlv", 1, Stream::err,
       "tolvu: -C gone: a symbolic link to nowhere, which does not exist\n", "", "nowhere"},
      {"ln -s nowhere gone && ./tolvu -0 -C gone n.tlv a.txt", 1, Stream::err,
       "-C gone: a symbolic link to nowhere, which does not exist", "", "n.tlv"},
      {"./tolvu -C a.txt old.tlv", 1, Stream::err, "tolvu: -C a.txt: not a directory\n"},
      {"./tolvu -t -C a.txt old.tlv", 1, Stream::err, "tolvu: -C a.txt: not a directory\n"},
      {"./tolvu -0 -C nodir n.tlv a.txt", 1, Stream::err, "tolvu: -C nodir: No such file or directory\n", "", "n.tlv"},
      {"./tolvu -C new old.tlv && cmp new/a.txt a.txt", 0, Stream::out, "a.txt: extracted\n"},
  };
  for (const Case& c : cases) expect_case(c);
}

// Row 8: a copy of the program without its TextFilter/ folder extracts
// and tests text that the shipped dictionaries coded, from its built-in
// copies; compressing still uses only a folder found, so what such a copy
// writes stays what it wrote before (no dictionaries).
TEST(FirstUse, ACopyWithoutItsDictionaryFolderStillExtractsText) {
  // Start of a shell line that builds a second copy of the program in with/, beside its TextFilter
  // folder, and compresses prose.txt with it. The text is then renamed to kept.txt, so that
  // extracting has to write prose.txt anew and cmp has something to compare it with. The program
  // in the sandbox root has no such folder beside it.
  std::string with_folder = "mkdir with && cp tolvu with/ && cp -r '";
  with_folder += TOLVU_SOURCE_DIR;
  with_folder += "/TextFilter' with/ && with/tolvu -q -2 t.tlv prose.txt && mv prose.txt kept.txt && ";
  // The last row copies a dictionary under a new name, wrt-mine.dic, compresses with it, and then
  // extracts with the program that lacks it. It deletes prose.txt first, so the absent check
  // proves that the failed run left no file of that name.
  const Case cases[] = {
      {with_folder + "./tolvu t.tlv && cmp prose.txt kept.txt", 0, Stream::out, "prose.txt: extracted\n", "", ""},
      {with_folder + "./tolvu -t t.tlv", 0, Stream::out, "1 file ok", "", "prose.txt"},
      {with_folder + "./tolvu -l t.tlv", 0, Stream::out, "text        prose.txt\n", "", ""},
      {"./tolvu -2 n.tlv prose.txt", 0, Stream::out, ": text is compressed without them\n", "", ""},
      // A dictionary that is not built in is still needed on disk.
      {"mkdir -p own/TextFilter && cp tolvu own/ && cp '" + std::string(TOLVU_SOURCE_DIR) +
           "/TextFilter/wrt-english.dic' own/TextFilter/wrt-mine.dic && "
           "own/tolvu -q -2 m.tlv prose.txt && rm prose.txt && ./tolvu m.tlv",
       1, Stream::err, "Can't open dictionary", "", "prose.txt"},
  };
  // Repeats the checks of expect_case() instead of calling it, because prose.txt has to be written
  // after populate() and before the command. A check changed there must be changed here too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Sandbox box;
    populate(box);
    box.write("prose.txt", test_support::english_prose());
    const RunResult run = box.shell(c.command, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    const std::string& text = c.stream == Stream::out ? run.out : run.err;
    EXPECT_NE(text.find(c.text), std::string::npos) << "out:\n" << run.out << "err:\n" << run.err;
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(box.path(c.absent))) << c.absent;
    }
  }
}

// Bytes that take a moment to code, so that progress is reported.
std::string noisy_bytes(size_t size, uint32_t seed) {
  // Sized at once, since the loop overwrites bytes in place and never appends.
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    // A linear congruential generator modulo 2^32; unsigned overflow wraps by definition, so a
    // seed gives the same bytes on every platform.
    seed = seed * 1664525u + 1013904223u;
    // Takes the top byte, as the low bits of such a generator repeat after short periods. Seed 1
    // becomes 1664525 + 1013904223 = 1015568748, whose top byte is 60, so the first byte is '<'.
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Moves on by one byte after each match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Rows 7 and 13: on a terminal one status line stands for the whole run in
// every mode, the bytes of all segments together with the segments and
// threads of a parallel run, drawn again below every file line; none with
// -q or off a terminal. -l says how many segments an archive has.
TEST(FirstUse, OneStatusLineForTheWholeRunAndTheSegmentsSaid) {
  Sandbox box;
  if (box.shell("command -v script").exit_code != 0) GTEST_SKIP() << "no script(1) for a terminal";
  // Differs from Case in holding lists of fragments, all sought in standard output, since what a
  // status line must not show matters here as much as what it must.
  struct Row {
    std::string command;  // run by the shell in a sandbox holding big1 and big2 and p.tlv (-T2 of them)
    int exit_code;
    std::vector<std::string> present;  // fragments of standard output
    std::vector<std::string> absent;   // fragments it must not hold
    // A lower bound, as the number of redraws can depend on timing. Rows that leave it at 0 check
    // nothing with it.
    size_t redraws = 0;                // status lines drawn right after a line, at least
  };
  // Carriage return, then the terminal sequence that erases to the end of the line: the mark of a
  // status line being drawn.
  const std::string kStatus = "\r\x1b[K";
  // The two leading spaces set it apart from the closing line of a run, which has one space before
  // "2 segments". The row without a terminal relies on this: it requires the closing line and
  // forbids this one.
  const std::string kParallel = "  2 segments on 2 threads";  // as the status line says it
  // The sizes come from the two files of 40000 bytes: 80 KB together, so a KB is 1000 bytes here,
  // and 40 KB when only big2 is selected. Runs without -T2 must not mention segments at all, and
  // with -q not even a percent sign may appear.
  const Row rows[] = {
      {"script -qec './tolvu -1 -T2 n.tlv big1 big2' /dev/null", 0, {kStatus, " of 80 KB", kParallel}, {}, 3},
      {"script -qec './tolvu -1 n.tlv big1 big2' /dev/null", 0, {kStatus, "100%  80 KB of 80 KB"}, {"segment"}, 2},
      {"script -qec './tolvu -C out p.tlv' /dev/null", 0, {kStatus, kParallel, "big2: extracted"}, {}, 2},
      {"script -qec './tolvu -C out p.tlv big2' /dev/null", 0, {kStatus, "100%  40 KB of 40 KB"}, {"big1"}, 1},
      {"script -qec './tolvu -t p.tlv' /dev/null", 0, {kStatus, kParallel, "2 files ok"}, {}, 2},
      {"script -qec './tolvu -q -1 -T2 n.tlv big1 big2' /dev/null", 0, {}, {kStatus, "%"}},
      {"script -qec './tolvu -q -t p.tlv' /dev/null", 0, {}, {kStatus, "%"}},
      {"./tolvu -1 -T2 n.tlv big1 big2", 0, {"2 segments on 2 threads\n"}, {"\r", kParallel}},
      {"./tolvu -l p.tlv", 0, {"2 files, level 1, 2 segments\n"}, {}},
      {"./tolvu -1 n.tlv big1 && ./tolvu -l n.tlv", 0, {"1 file, level 1\n"}, {"segment"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    Sandbox sandbox;
    sandbox.write("big1", noisy_bytes(40000, 1));
    // Another seed gives big2 different content from big1.
    sandbox.write("big2", noisy_bytes(40000, 2));
    // Made with -T2, so that p.tlv holds two segments for the rows that extract, test or list it.
    // Failure ends the whole test, as those rows would mean nothing.
    ASSERT_EQ(sandbox.tolvu("-q -1 -T2 p.tlv big1 big2").exit_code, 0);
    const RunResult run = sandbox.shell(row.command);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
    for (const std::string& part : row.present) {
      EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
    for (const std::string& part : row.absent) {
      EXPECT_EQ(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
    // script(1) turns each line feed into CR LF.
    EXPECT_GE(occurrences(run.out, "\n" + kStatus), row.redraws) << run.out;
  }
}

}  // namespace
}  // namespace tolvu::testing
