// Damaged, cut and hostile archives and careless command lines, through the
// real binary under a time limit: each row says what must be printed and the
// exit code, and no row may leave a wrong file on disk unreported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tolvu::testing {
namespace {

namespace fs = std::filesystem;

// Packs known files or assembles archives by hand, runs the program on them in a sandbox
// directory, then checks its exit code, its messages and the files left behind. inputs() supplies
// the files; one test packs them at levels 0, 1 and 5, has damages() derive broken copies and
// extracts these one by one. Hand-made archives join header() to a few stream bytes. The remaining
// tests cover test mode, files already on disk, special files and names with line breaks. Where a
// command runs under timeout, a hang ends in exit code 124, which fails the exit code check.
struct Input {
  std::string name;
  std::string bytes;
};

// Text, an x86 file, a JPEG and binary bytes: every filter type.
std::vector<Input> inputs() {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "Line " + std::to_string(i) + " of the notes, with words that repeat.\r\n";
  std::string exe = "MZ";
  // Every ninth byte is 0xE8, the x86 near call opcode, to give an x86 filter something to work
  // on. The others keep the low eight bits of i * 31: i = 10 gives 310, stored as 0x36.
  for (int i = 0; i < 3000; ++i) exe += static_cast<char>(i % 9 == 0 ? 0xE8 : (i * 31) & 0xFF);
  std::string binary;
  for (int i = 0; i < 2000; ++i) binary += static_cast<char>((i * i) >> 5);
  return {{"notes.txt", text},
          {"prog.exe", exe},
          {"photo.jpg", read_file(fs::path(TOLVU_SOURCE_DIR) / "tests/fixtures/jpeg/color64.jpg")},
          {"data.bin", binary}};
}

// A damaged copy of an archive: what was done and where to look.
struct Damage {
  // Also a key: the test looks for the prefix "cut at" and for "last byte of the stream", so
  // rewording a label changes what is checked.
  std::string what;
  std::string archive;
  std::string message;  // must appear on standard error
};

// The trailer is found by a fixed distance from the end, 36 + 16 + 156 = 208 bytes, so an archive
// of 1000 bytes has it at 792. An archive with a trailer of another size would be damaged in
// places the labels do not describe.
std::vector<Damage> damages(const std::string& original) {
  const size_t header_end = original.find('\x1a') + 1;
  // The trailer: its last 36 bytes are the footer, its first 4 are 0xFF.
  const size_t trailer = original.size() - 36 - 16 - 39 * 4;
  std::vector<Damage> out;
  auto flipped = [&](size_t at, const std::string& what, const std::string& message) {
    std::string d = original;
    // Flipping a single bit guarantees a changed byte, whatever it held: 0xFF becomes 0xEF.
    d[at] = static_cast<char>(d[at] ^ 0x10);
    out.push_back({what, d, message});
  };
  flipped(12, "bit in the header", "damaged header");
  flipped(header_end, "first byte of the stream", "damaged");
  flipped(header_end + (trailer - header_end) / 2, "middle of the stream", "damaged");
  // No message is demanded here because this flip may decode to the same files; the test lets this
  // case alone exit with 0.
  flipped(trailer - 1, "last byte of the stream", "");
  flipped(trailer + 20, "bit in the trailer", "damaged trailer");
  for (const int percent : {10, 50, 90}) {
    // Percentages count from the end of the header: with the stream at 100 to 1100, 50 % cuts at
    // 600. The header stays whole, so the failure has to come from the stream.
    const size_t at = header_end + (trailer - header_end) * static_cast<size_t>(percent) / 100;
    std::string what = "cut at ";  // appended: g++ 12 warns falsely on the + form
    what += std::to_string(percent);
    what += " % of the stream";
    out.push_back({what, original.substr(0, at), ""});
  }
  // This label starts with "cut inside", not "cut at", so the check for "truncated" does not apply
  // to it.
  out.push_back({"cut inside the trailer", original.substr(0, trailer + 30), "after the end of the coded stream"});
  out.push_back({"bytes appended", original + "appended", "after the end of the coded stream"});
  return out;
}

TEST(BadInput, DamagedArchivesAreReportedAndLeaveNoWrongFile) {
  const std::vector<Input> files = inputs();
  for (const int level : {0, 1, 5}) {
    Sandbox box;
    std::string names;
    for (const Input& f : files) {
      box.write(f.name, f.bytes);
      names += " " + f.name;
    }
    std::string command = "-";
    command += std::to_string(level);
    command += " a.tlv" + names;
    ASSERT_EQ(box.tolvu(command).exit_code, 0);
    int case_number = 0;
    for (const Damage& d : damages(box.read("a.tlv"))) {
      std::string trace = "level ";
      trace += std::to_string(level);
      trace += ", " + d.what;
      SCOPED_TRACE(trace);
      // A directory of its own for each damaged copy, so files extracted by one case are not
      // mistaken for the output of the next.
      std::string dir = "x";  // appended: g++ 12 warns falsely on the + form
      dir += std::to_string(case_number++);
      box.write(dir + "/d.tlv", d.archive);
      const auto run = box.shell("cd " + dir + " && timeout 60 ../tolvu d.tlv");
      bool all_there = true;
      for (const Input& f : files) {
        const fs::path p = box.path(dir + "/" + f.name);
        // A missing file is acceptable as long as the run reports failure; a file that exists
        // under its real name must be exact, whatever the exit code.
        if (!fs::exists(p)) {
          all_there = false;
          continue;
        }
        EXPECT_EQ(read_file(p), f.bytes) << f.name << " is on disk with wrong bytes";
      }
      if (run.exit_code == 0) {
        // Only a change that decodes to the same files may pass.
        EXPECT_TRUE(all_there) << run.out << run.err;
        EXPECT_EQ(d.what, "last byte of the stream") << run.out << run.err;
      } else {
        EXPECT_EQ(run.exit_code, 1) << run.err;
      }
      if (!d.message.empty()) {
        EXPECT_NE(run.err.find(d.message), std::string::npos) << run.err;
      }
      if (d.what.rfind("cut at", 0) == 0) {
        EXPECT_NE(run.err.find("truncated"), std::string::npos) << run.err;
      }
    }
  }
}

TEST(BadInput, TestModeSaysOkOrDamaged) {
  Sandbox box;
  for (const Input& f : inputs()) box.write(f.name, f.bytes);
  ASSERT_EQ(box.tolvu("-1 a.tlv notes.txt prog.exe photo.jpg data.bin").exit_code, 0);
  const auto good = box.tolvu("-t a.tlv");
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_NE(good.out.find("prog.exe: ok"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("4 files ok"), std::string::npos) << good.out;
  std::string damaged = box.read("a.tlv");
  // 200 bytes past the end-of-header byte, which puts the flip in the coded data and leaves the
  // header readable.
  const size_t at = damaged.find('\x1a') + 200;
  damaged[at] = static_cast<char>(damaged[at] ^ 1);
  box.write("b.tlv", damaged);
  const auto bad = box.tolvu("-t b.tlv");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("damaged"), std::string::npos) << bad.err;
  // The originals are still in the sandbox, so a stray output is looked for under the name with
  // ".damaged" added.
  EXPECT_FALSE(fs::exists(box.path("notes.txt.damaged")));
}

struct Hostile {
  const char* what;
  std::string archive;
  int exit_code;
  // An empty fragment is found in any text, so "" accepts whatever was printed.
  const char* err;     // fragment of standard error
  const char* absent;  // must not exist afterwards ("" for none)
};

std::string header(char level, const std::string& lines) {
  return std::string("tolvu -") + level + "\r\n" + lines + "\x1a";
}

TEST(BadInput, HostileArchives) {
  // Streams with NUL bytes need an explicit length, since a plain literal would end at the first
  // one. The wrapping size is 2^32 + 5: cut to 32 bits it would be 5, just the length of "abcde",
  // and would pass for a valid file.
  const Hostile rows[] = {
      {"a size of 2 GB with nothing behind it (level 1)", header('1', "2147483647\tbig\r\n") + "abc", 1, "truncated",
       "big"},
      {"a size of 2 GB with nothing behind it (level 0)", header('0', "2147483647\tbig\r\n") + std::string(1, '\0'), 1,
       "truncated", "big"},
      {"a text stream announcing 2 GB", header('0', "100\tt.txt\r\n") + std::string("\x04\x7f\xff\xff\xff", 5), 1,
       "damaged", "t.txt"},
      {"an x86 stream whose size is not the header's",
       header('0', "4\tp.exe\r\n") + std::string("\x02\x00\x00\x01\x00\x00\x00\x00\x04MZab", 13), 1, "damaged",
       "p.exe"},
      {"a size that wraps", header('0', "4294967301\tw\r\n") + std::string("\0abcde", 6), 1, "damaged header", "w"},
      {"a size that is not a number", header('0', "abc\tw\r\n") + std::string("\0abc", 4), 1, "damaged header", "w"},
      {"a line over the limit", header('0', "1\t" + std::string(600, 'n') + "\r\n") + std::string("\0x", 2), 1,
       "damaged header", ""},
      {"a name going up", header('0', "2\t../up.txt\r\n") + std::string("\0zz", 3), 1, "unsafe path", ""},
      {"an absolute name", header('0', "2\t/tmp/tolvu-hostile-absolute\r\n") + std::string("\0zz", 3), 1, "unsafe path",
       "/tmp/tolvu-hostile-absolute"},
      {"a name that is a FIFO here", header('0', "2\tfifo\r\n") + std::string("\0zz", 3), 1, "not a regular file", ""},
      {"a name below a file", header('0', "2\tplain/inner\r\n") + std::string("\0zz", 3), 1, "plain/inner", ""},
      {"control bytes in a name", header('0', "2\tesc\x1b[31m\r\n") + std::string("\0zz", 3), 0, "", ""},
  };
  for (const Hostile& row : rows) {
    SCOPED_TRACE(row.what);
    // The program runs in work/, so "../up.txt" names the file beside that directory. The FIFO has
    // no writer, and opening it for reading would block until the timeout.
    Sandbox box;
    box.write("work/h.tlv", row.archive);
    box.write("up.txt", "outside, not to be read");
    box.write("work/plain", "a file");
    ASSERT_EQ(box.shell("mkfifo work/fifo").exit_code, 0);
    const auto run = box.shell("cd work && timeout 20 ../tolvu h.tlv");
    EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    // Extracting over an existing file can report that it differs; that word here would mean
    // up.txt had been compared.
    EXPECT_EQ(run.err.find("differ"), std::string::npos) << "a file outside was read: " << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "raw control bytes reached the terminal";
    if (*row.absent) {
      EXPECT_FALSE(fs::exists(box.path(std::string("work/") + row.absent))) << row.absent;
      // The path as given matters for the absolute name, which the check below work/ would miss.
      EXPECT_FALSE(fs::exists(row.absent)) << row.absent;
    }
    EXPECT_EQ(box.read("up.txt"), "outside, not to be read");
  }
}

TEST(BadInput, AnExistingFileIsNeverOverwritten) {
  Sandbox box;
  box.write("precious", "HELLO");
  ASSERT_EQ(box.tolvu("-0 a.tlv precious").exit_code, 0);
  box.write("precious", "precious data");
  // Write-only: the program may not read the file to compare it, yet could overwrite it. The mode
  // is restored below so that the test can read it.
  ASSERT_EQ(chmod(box.path("precious").c_str(), 0200), 0);
  const auto run = box.tolvu("a.tlv");
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(chmod(box.path("precious").c_str(), 0600), 0);
  EXPECT_EQ(box.read("precious"), "precious data");
}

// A FIFO is kept as one (never opened) where the form holds it; a device
// is never read.
TEST(BadInput, SpecialFilesAreNotStored) {
  Sandbox box;
  ASSERT_EQ(box.shell("mkfifo pipe").exit_code, 0);
  box.write("ok.txt", "fine");
  // ok.txt stands between the two special files to show that a refused entry does not stop the
  // rest from being stored, though the exit code is still 1.
  const auto run = box.shell("timeout 20 ./tolvu --single-stream -1 a.tlv pipe ok.txt /dev/zero");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("pipe: not a regular file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("dev/zero: not a regular file"), std::string::npos) << run.err;
  const auto listing = box.tolvu("-l a.tlv");
  EXPECT_NE(listing.out.find("1 file,"), std::string::npos) << listing.out;

  const auto segmented = box.shell("timeout 20 ./tolvu -1 b.tlv pipe ok.txt /dev/zero");
  EXPECT_EQ(segmented.exit_code, 1) << segmented.err;
  // With the segmented form the FIFO draws no complaint; the exit code of 1 comes from /dev/zero.
  EXPECT_EQ(segmented.err.find("pipe:"), std::string::npos) << segmented.err;
  EXPECT_NE(segmented.err.find("dev/zero: not a regular file"), std::string::npos) << segmented.err;
  const auto kept = box.tolvu("-l b.tlv");
  EXPECT_NE(kept.out.find("fifo        pipe\n"), std::string::npos) << kept.out;
  EXPECT_NE(kept.out.find("1 file, 1 other entry,"), std::string::npos) << kept.out;
}

TEST(BadInput, NamesTheHeaderCannotCarryAreRefused) {
  Sandbox box;
  for (const std::string name : {"with\nfeed", "with\rreturn"}) {
    box.write(name, "x");
    // The quotes hold a real line feed and carriage return. A header line ends at the first and
    // read_line drops the second, so neither name could be read back. When tolvu fails, echo is
    // skipped and the exit code is tolvu's own.
    const auto run = box.shell("./tolvu -0 a.tlv 'with\nfeed' 'with\rreturn' && echo stored");
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.err.find("cannot carry"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(box.path("a.tlv")));
  }
}

}  // namespace
}  // namespace tolvu::testing
