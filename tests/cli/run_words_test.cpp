// What each line of a run says, through the real binary: the failing
// call's own reason, words that say what this run did, '-' as a standard
// stream, a version selected by --at, names for -l and -t. Each row is a
// shell line run in a sandbox of small files, its exit code, a fragment
// one stream must hold and one neither may hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "tolvu/version.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

enum class Stream { out, err };

// The last two fields have defaults, so a row can stop after text. A row checks one fragment in
// one stream, so a command with two things to prove is listed twice.
struct Row {
  std::string command;  // run by the shell in a sandbox holding the files of populate()
  int exit_code;
  Stream stream;  // where text must appear
  // An empty fragment is found in any string, so a row with "" here rests on its exit code and its
  // other checks.
  std::string text;
  std::string never = "";   // in neither stream ("" for no such check)
  std::string absent = "";  // a file that must not exist afterwards
};

// Joined to the macro at compile time, so TOLVU_SOURCE_DIR has to be a string literal.
const std::string kImages = TOLVU_SOURCE_DIR "/tests/fixtures/images/";

// Fills a sandbox with the files that the rows' numbers rest on: a.txt has 17 bytes and b.bin has
// 4, hence the "21 bytes" and "-> 21" in the tables. A change of content here changes those
// expectations. It returns void because ASSERT_EQ leaves the function with a plain return.
void populate(const Sandbox& box) {
  box.write("a.txt", "alpha beta gamma\n");
  // The length is given because the data holds a zero byte, at which a string made from the bare
  // literal would end after two bytes.
  box.write("b.bin", std::string("\x01\x02\x00\xff", 4));
  box.write("dir/one.txt", "one\n");
  box.write("dir/sub/two.txt", "two\n");
  ASSERT_EQ(box.tolvu("-0 old.tlv a.txt b.bin").exit_code, 0);
  // Two segments: the steps of a spread extraction have work to do.
  ASSERT_EQ(box.tolvu("-q -0 -T2 seg.tlv a.txt b.bin").exit_code, 0);
}

// Runs the rows one by one. The checks are EXPECTs, so a failed row does not hide the ones after
// it, and the trace names the command that failed.
void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // Each row gets a new sandbox, so archives and output directories left by one row cannot
    // satisfy or upset the next.
    Sandbox box;
    populate(box);
    const RunResult run = box.shell(row.command);
    EXPECT_EQ(run.exit_code, row.exit_code) << "out:\n" << run.out << "err:\n" << run.err;
    // Only the chosen stream is searched, so a message that goes to the wrong one fails the row.
    const std::string& text = row.stream == Stream::out ? run.out : run.err;
    EXPECT_NE(text.find(row.text), std::string::npos) << "out:\n" << run.out << "err:\n" << run.err;
    // The guard is needed because find("") succeeds at position 0, which would fail every row
    // without such a fragment.
    if (!row.never.empty()) {
      EXPECT_EQ(run.out.find(row.never), std::string::npos) << run.out;
      EXPECT_EQ(run.err.find(row.never), std::string::npos) << run.err;
    }
    // Looked at after the command has ended, so it shows that a refused or failed run left no file
    // or directory of that name behind.
    if (!row.absent.empty()) {
      EXPECT_FALSE(fs::exists(box.path(row.absent))) << row.absent;
    }
  }
}

// The first row plans to standard output, codes segment 0 with the plan piped in and segment 1
// with the plan read from its file, then joins both. Its cmp demands the same bytes as seg.tlv, so
// the plan's level, segment count and file order must match those in populate(). An absent file
// "-" shows that the dash was not taken as a file name.
TEST(RunWords, DashIsAStandardStreamOrRefusedWithAReason) {
  expect_rows({
      {"./tolvu -q --plan=2 -0 - a.txt b.bin > p.plan && test ! -e ./- && ./tolvu -q --code-segment=0 - s0 < p.plan "
       "&& ./tolvu -q --code-segment=1 p.plan s1 && ./tolvu --join - j.tlv s0 s1 < p.plan && cmp j.tlv seg.tlv",
       0, Stream::out, "j.tlv: 2 segments joined"},
      {"./tolvu --plan=2 -0 - a.txt b.bin > p.plan", 0, Stream::err, "-: 2 files, 21 bytes, planned as 2 segments", "",
       "-"},
      {"cat seg.tlv | ./tolvu --list-segments -", 0, Stream::out, "2 segments (--decode-segment=0 to 1)"},
      {"for k in 0 1; do cat seg.tlv | ./tolvu -q -C out --decode-segment=$k - || exit 1; done; "
       "cat seg.tlv | ./tolvu -q -C out --join-pieces - && cmp a.txt out/a.txt && cmp b.bin out/b.bin",
       0, Stream::out, ""},
      {"./tolvu --plan=2 p.plan a.txt b.bin >/dev/null && ./tolvu --code-segment=0 p.plan -", 1, Stream::err,
       "tolvu: a segment is written to a file, which is read back to be checked and finished: '-' (standard output) "
       "cannot be one",
       "", "-"},
      {"./tolvu --plan=2 p.plan a.txt b.bin >/dev/null && ./tolvu --code-segment=0 p.plan s0 >/dev/null && "
       "./tolvu --join p.plan - s0",
       1, Stream::err, "--join writes the archive to a file of its own", "", "-"},
      {"./tolvu --plan=2 p.plan a.txt b.bin >/dev/null && ./tolvu --join p.plan j.tlv - < seg.tlv", 1, Stream::err,
       "a segment is read from its file, whose end is read first: '-' (standard input) cannot be one", "", "j.tlv"},
  });
}

// The second row's printf makes a name holding the bytes E2 80 AE. They must be printed as the
// text \xE2\x80\xAE, and the raw bytes may be in neither stream.
TEST(RunWords, MessagesSayWhatHappenedWithTheCallsReason) {
  // A vector rather than a list passed directly, because the last row is added only for some
  // users.
  std::vector<Row> rows = {
      {"ln -s old.tlv l.tlv && ./tolvu -u -0 l.tlv a.txt", 1, Stream::err,
       "tolvu: l.tlv: a symbolic link to old.tlv; -u adds to an archive file itself, never through a link",
       "Too many levels"},
      // A right-to-left override would show the name's end first.
      {"printf x > \"$(printf 'a\\342\\200\\256txt.exe')\" && ./tolvu -0 n.tlv a*exe", 0, Stream::out,
       "a\\xE2\\x80\\xAEtxt.exe: -> ", "\xe2\x80\xae"},
  };
  // Root searches any directory.
  if (geteuid() != 0) {
    // The mode 0 directory stands where dir/one.txt is to be extracted. The exit code is kept in s
    // because the chmod that restores access would otherwise replace it with its own.
    rows.push_back({"./tolvu -q -0 d.tlv dir && mkdir -p x/dir && chmod 0 x/dir; ./tolvu -C x d.tlv; s=$?; "
                    "chmod 755 x/dir; exit $s",
                    1, Stream::err, "dir/one.txt: Permission denied", "not a regular file"});
  }
  expect_rows(rows);
}

// The random data hardly compresses, so 200000 bytes stay well above the limit at level 1. The
// file is made before the subshell sets the limit, which would otherwise cut it short too.
TEST(RunWords, AFailedWriteSaysItsOwnReason) {
  // ulimit -f makes writes past 64 KB fail (EFBIG) as a full disk fails
  // them (ENOSPC); SIGXFSZ is ignored so that the write returns.
  const std::string limited = "head -c 200000 /dev/urandom > r.bin && (trap '' XFSZ; ulimit -f 64; ";
  // The prefix opens a parenthesis that each row using it must close after its command.
  // "Input/output error" may not stand in for the real reason, and the unfinished output must be
  // gone. The /dev/full row needs no limit, as writes to that device fail with ENOSPC.
  expect_rows({
      {limited + "./tolvu -1 f.tlv r.bin)", 1, Stream::err, "f.tlv: File too large", "Input/output error", "f.tlv"},
      {limited + "./tolvu -1 -T2 f.tlv r.bin a.txt)", 1, Stream::err, "f.tlv: File too large", "Input/output error",
       "f.tlv"},
      {limited + "./tolvu -u -1 f.tlv r.bin)", 1, Stream::err, "f.tlv: File too large", "Input/output error", "f.tlv"},
      {limited + "./tolvu --plan=2 -1 f.plan r.bin a.txt >/dev/null; ./tolvu --code-segment=0 f.plan s0)", 1,
       Stream::err, "s0: File too large", "Input/output error", "s0"},
      {"./tolvu -1 - a.txt > /dev/full", 1, Stream::err, "-: No space left on device"},
  });
}

// The option --version prints the program's version only when alone. With "=1" it still selects a
// version of the archive but adds a notice, so that command has two rows, one for each stream. The
// --at=3 rows check that a missing version is reported in words that fit listing, and that
// extraction does not create the directory o.
TEST(RunWords, AVersionIsSelectedByAtNeverByTheProgramsVersion) {
  expect_rows({
      {"./tolvu -l old.tlv --version 2", 1, Stream::err,
       "tolvu: --version alone prints tolvu's version; to read a version of the archive write --at=V",
       "tolvu " TOLVU_VERSION_STRING},
      {"./tolvu --version", 0, Stream::out, "tolvu " TOLVU_VERSION_STRING "\n"},
      {"./tolvu -V", 0, Stream::out, "tolvu " TOLVU_VERSION_STRING "\n"},
      {"./tolvu -l --at=1 old.tlv", 0, Stream::out, "2 files, level 0"},
      {"./tolvu -l --at 1 old.tlv", 0, Stream::out, "2 files, level 0"},
      {"./tolvu -t old.tlv --at=@99999999999", 0, Stream::out, "2 files ok"},
      {"./tolvu -l --version=1 old.tlv", 0, Stream::err,
       "tolvu: --version=1 reads that version; its own name is --at=1"},
      {"./tolvu -l --version=1 old.tlv", 0, Stream::out, "2 files, level 0"},
      {"./tolvu -l --at=3 old.tlv", 1, Stream::err, "old.tlv: no version 3 (it has 1; tolvu -l --versions lists them)",
       "nothing extracted"},
      {"./tolvu -C o --at=3 old.tlv", 1, Stream::err, "old.tlv: no version 3", "", "o"},
      {"./tolvu -u --at=1 old.tlv a.txt", 1, Stream::err, "--at=V reads a version; -u adds one"},
      {"./tolvu -l --at= old.tlv", 1, Stream::err, "--at needs a version number or a time"},
  });
}

// The sizes follow from the images: 48 x 32 pixels of 3 bytes are 4608, and with a 54-byte header
// 4662; 64 x 48 pixels of 1 byte are 3072, and with a 13-byte header 3085. The rows that extract
// only a.txt or b.bin check that the images stored beside it are not mentioned.
TEST(RunWords, FileLinesAreSizeTabNameAndNotesOfSkippedFilesAreNotPrinted) {
  // Ends inside the tolvu command, so a row goes on with further options such as -T2 or with the
  // archive name. The fixture paths are in single quotes so that spaces in the source path do not
  // split them.
  const std::string images = "cp '" + kImages + "rose-48x32.bmp' img.bmp && cp '" + kImages +
                             "rose-64x48.pgm' g.pgm && ./tolvu -q -2 ";
  expect_rows({
      {images + "i.tlv img.bmp g.pgm a.txt && ./tolvu -C o i.tlv", 0, Stream::out,
       "4662\timg.bmp: BMP 48x32 extracted\n"},
      {images + "i.tlv img.bmp g.pgm a.txt && ./tolvu -C o i.tlv", 0, Stream::out,
       "3085\tg.pgm: PGM 64x48 extracted\n"},
      {images + "i.tlv img.bmp g.pgm a.txt && ./tolvu -t i.tlv", 0, Stream::out, "3085\tg.pgm: PGM 64x48 ok\n"},
      {images + "i.tlv img.bmp g.pgm a.txt && ./tolvu -C o i.tlv a.txt", 0, Stream::out, "17\ta.txt: extracted\n",
       "BMP"},
      {images + "i.tlv img.bmp g.pgm a.txt && ./tolvu -C o i.tlv a.txt", 0, Stream::out, "17\ta.txt: extracted\n",
       "PGM"},
      {images + "-T2 i.tlv img.bmp g.pgm a.txt b.bin && ./tolvu -C o i.tlv b.bin", 0, Stream::out,
       "4\tb.bin: extracted\n", "BMP"},
  });
}

// Standard input is empty in the failing rows, once from /dev/null and once from a pipe, so no
// file names arrive. Neither the mistyped archive nor the output directory may then be created.
TEST(RunWords, AMistypedArchiveIsNoSuchArchive) {
  expect_rows({
      {"./tolvu smal.tlv < /dev/null", 1, Stream::err, "tolvu: smal.tlv: no such archive", "type the names",
       "smal.tlv"},
      {"true | ./tolvu smal.tlv", 1, Stream::err, "tolvu: smal.tlv: no such archive", "", "smal.tlv"},
      {"./tolvu -C out smal.tlv < /dev/null", 1, Stream::err, "tolvu: smal.tlv: no such archive", "", "out"},
      // Names on standard input still make the archive.
      {"echo a.txt | ./tolvu -0 n.tlv && ./tolvu -l n.tlv", 0, Stream::out, "1 file, level 0"},
  });
}

// The suggested command repeats what was typed, with -C and with quotes around 'one two', so that
// it can be pasted back into a shell. Two new files give "are" and "adds them", one gives "is" and
// "adds it". With -q the hint must be missing, though the exit code stays 0.
TEST(RunWords, AnExistingArchivePointsToUpdate) {
  expect_rows({
      {"./tolvu -1 old.tlv a.txt", 1, Stream::err,
       "old.tlv exists; remove it or choose another name; to add the files as they are now as a new version: "
       "tolvu -u old.tlv a.txt"},
      {"./tolvu -1 -C dir old.tlv 'one two'", 1, Stream::err, "tolvu -u -C dir old.tlv 'one two'"},
      {"./tolvu -q -1 d.tlv dir && echo new > dir/new.txt && echo new > dir/sub/new.txt && ./tolvu d.tlv dir", 0,
       Stream::out,
       "2 files on disk under the names given are not in d.tlv (tolvu -u d.tlv dir adds them as a new version)\n"},
      {"./tolvu -q -1 d.tlv dir && echo new > dir/new.txt && ./tolvu d.tlv dir/", 0, Stream::out,
       "1 file on disk under the names given is not in d.tlv (tolvu -u d.tlv dir/ adds it as a new version)\n"},
      {"./tolvu -q -1 d.tlv dir && ./tolvu d.tlv dir", 0, Stream::out, "identical", "on disk under"},
      {"./tolvu -q -1 d.tlv dir && echo new > dir/new.txt && ./tolvu -q d.tlv dir", 0, Stream::out, "",
       "on disk under"},
      {"./tolvu old.tlv dir", 1, Stream::err, "to add them as a new version: tolvu -u old.tlv dir"},
  });
}

// The counts cover the selected files only: a.txt alone is 17 bytes, and 'a*' with b.bin is 17 + 4
// = 21. In the first tree the 3 other entries are the directories t and t/e and the link t/l, and
// naming t/a drops them from the count. The leading "\n" ties a fragment to the start of a line.
TEST(RunWords, EachSummarySaysWhatThisRunDid) {
  expect_rows({
      {"./tolvu -C o old.tlv a.txt", 0, Stream::out, "\n1 file, 17 bytes in ", "bpc"},
      {"./tolvu -C o old.tlv 'a*' b.bin", 0, Stream::out, "\n2 files, 21 bytes in ", "bpc"},
      {"./tolvu -C o old.tlv", 0, Stream::out, " -> 21 (", ""},
      {"for k in 0 1; do ./tolvu -q -C o --decode-segment=$k seg.tlv || exit 1; done; ./tolvu -C o --join-pieces "
       "seg.tlv",
       0, Stream::out, " bytes in ", "bpc"},
      {"./tolvu -C o --decode-segment=0 seg.tlv", 0, Stream::out, " bytes in ", "segments on"},
      {"mkdir -p t/e && echo x > t/a && ln -s a t/l && ./tolvu -q -1 t.tlv t && ./tolvu -t t.tlv", 0, Stream::out,
       "\n1 file, 3 other entries ok in "},
      {"mkdir -p t/e && echo x > t/a && ./tolvu -q -1 t.tlv t && ./tolvu -t t.tlv t/a", 0, Stream::out,
       "\n1 file ok in "},
      {"./tolvu -u -1 u.tlv a.txt && echo more >> a.txt && ./tolvu -u u.tlv a.txt", 0, Stream::out,
       "u.tlv: version 2: 0 added, 1 changed", "deflate streams"},
      {"./tolvu -q -u -1 u.tlv a.txt && ./tolvu -u u.tlv a.txt", 0, Stream::out,
       "u.tlv: nothing changed; no version added\n", "0 -> 0"},
  });
}

// Patterns are quoted so that tolvu matches them against stored names, not the shell against files
// on disk. A directory selects what is below it, so dir/sub lists two.txt but not one.txt. One
// name that matches nothing fails the run even when another name matches.
TEST(RunWords, ListAndTestTakeNamesAndPatterns) {
  expect_rows({
      {"./tolvu -l old.tlv 'a*'", 0, Stream::out, "  1 file, level 0", "b.bin"},
      {"./tolvu -l old.tlv a.txt b.bin", 0, Stream::out, "  2 files, level 0"},
      {"./tolvu -l old.tlv a.txt nothere", 1, Stream::err, "nothere: not in the archive"},
      {"./tolvu -q -1 d.tlv dir && ./tolvu -l d.tlv dir/sub", 0, Stream::out, "dir/sub/two.txt", "one.txt"},
      {"./tolvu -t old.tlv 'b*'", 0, Stream::out, "\n1 file ok in "},
      {"./tolvu -l --versions old.tlv a.txt", 1, Stream::err, "takes no names"},
  });
}

}  // namespace
}  // namespace tolvu::testing
