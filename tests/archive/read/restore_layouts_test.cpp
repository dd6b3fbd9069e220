// Every behaviour of restoring, run as one table over every layout: one
// stream, segments holding whole files, and segments across which the
// large file is cut into pieces. The same archive contents and the same
// disk give the same outcome, code and message whatever the layout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/format/trailer.h"
#include "archive/write/archive_writer.h"
#include "support/archive_bytes.h"
#include "support/collecting_events.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/gzip_stored.h"
#include "support/status.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

constexpr int64_t kMtime = 1600000000;

std::string varied(uint32_t seed, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>((seed >> 16) % 11 + (i % 64 == 0 ? 'A' : 'a'));
  }
  return bytes;
}

using test_support::gzip_stored;

const std::string& big() {
  static const std::string bytes = gzip_stored(varied(7, 9000));
  return bytes;
}
const std::string& small() {
  static const std::string bytes = "a few words of text\n";
  return bytes;
}

// form: the big file held in its stored form in one segment; form pieces:
// its stored form cut across segments.
// version: a one-stream archive of the files as they were, with a
// version after it that keeps the big file from there and codes the
// changed small one.
// indexed pieces: as pieces, in the segmented form before catalogs.
enum class Layout { single_stream, segments, pieces, form, form_pieces, version, indexed_pieces };
const char* layout_name(Layout layout) {
  switch (layout) {
    case Layout::single_stream: return "single stream";
    case Layout::segments: return "segments";
    case Layout::pieces: return "pieces";
    case Layout::form: return "stored form";
    case Layout::form_pieces: return "stored form in pieces";
    case Layout::version: return "a version";
    case Layout::indexed_pieces: return "indexed pieces";
  }
  return "";
}
bool in_pieces(Layout layout) {
  return layout == Layout::pieces || layout == Layout::form_pieces || layout == Layout::indexed_pieces;
}
bool held_in_form(Layout layout) { return layout == Layout::form || layout == Layout::form_pieces; }

class Archive : public test_support::TempDirectory {
 public:
  explicit Archive(Layout layout) : TempDirectory("tolvu-layouts"), layout_(layout) {
    write_file(dir() / "in/big.bin", big());
    write_file(dir() / "in/small.txt", small());
    fs::permissions(dir() / "in/big.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const struct timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
    utimensat(AT_FDCWD, (dir() / "in/big.bin").c_str(), times, 0);
    CompressOptions options;
    options.level = 1;
    options.threads = layout == Layout::single_stream || layout == Layout::form || layout == Layout::version ? 1 : 3;
    options.recompress = held_in_form(layout);
    options.indexed = layout == Layout::indexed_pieces;
    options.directory = (dir() / "in").string();
    test_support::CollectingEvents events;
    const std::vector<std::string> names = {"big.bin", "small.txt"};
    std::FILE* file = std::fopen(path().c_str(), "wb");
    PlanLimits limits;
    // Pieces need a file larger than a segment's share; whole files need
    // pieces larger than any file.
    limits.min_piece = in_pieces(layout) ? 2000 : int64_t{1} << 30;
    if (layout == Layout::version) write_file(dir() / "in/small.txt", "the words it had before\n");
    status_ = compress_archive_with_limits(file, "a.tlv", names, options, events, limits);
    std::fclose(file);
    if (layout == Layout::version && status_.ok()) {
      write_file(dir() / "in/small.txt", small());
      options.level = -1;
      status_ = update_archive(path(), names, options, events);
    }
    bytes_ = read_file(path());
  }
  std::string path() const { return (dir() / "a.tlv").string(); }
  const std::string& bytes() const { return bytes_; }
  Status status() const { return status_; }

  // The segments that hold a piece of the big file (0 for one stream).
  size_t segments_holding_big() const {
    if (layout_ == Layout::single_stream) return 0;
    const SegmentIndex index = test_support::index_of(bytes_);
    const std::vector<std::string> names = test_support::names_of(bytes_);
    const uint32_t big_file = !names.empty() && names[0] == "big.bin" ? 0 : 1;
    size_t holding = 0;
    for (const IndexedSegment& segment : index.segments) {
      holding += std::any_of(segment.pieces.begin(), segment.pieces.end(),
                             [&](const SegmentPiece& piece) { return piece.file == big_file; });
    }
    return holding;
  }
  bool big_in_form() const {
    return layout_ != Layout::single_stream && test_support::index_of(bytes_).forms.size() == 1;
  }

 private:
  Layout layout_;
  std::string bytes_;
  Status status_;
};

struct Outcome {
  Status status;
  std::vector<test_support::CollectingEvents::Finished> files;
  std::vector<ErrorCode> codes;
  std::string problems;
  RunSummary summary;
};

struct Case {
  const char* name;
  std::function<void(const fs::path& out)> prepare;  // the disk before
  std::function<void(ExtractOptions&)> options;
  std::function<std::string(const std::string&)> damage;  // of the archive's bytes
  ErrorCode status;
  std::vector<std::pair<std::string, FileOutcome>> outcomes;  // reported, in order
  std::function<void(const fs::path& out, const Outcome&)> check;
  // What the process is given for the extraction alone (TMPDIR, a limit).
  std::function<std::shared_ptr<void>(const fs::path& out)> setting = nullptr;
};

// TMPDIR set to dir for as long as the result lives.
std::shared_ptr<void> tmpdir_at(const fs::path& dir) {
  const char* saved = std::getenv("TMPDIR");
  auto restore = [had = saved != nullptr, value = std::string(saved ? saved : "")](void*) {
    if (had) {
      setenv("TMPDIR", value.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  };
  setenv("TMPDIR", dir.c_str(), 1);
  return std::shared_ptr<void>(nullptr, restore);
}

// Only the stored names (and directories) under out: nothing was left
// beside them.
void only_stored_names(const fs::path& out) {
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "big.bin" || name == "small.txt") << entry.path();
  }
}

Outcome run(const Archive& archive, const Case& c, const fs::path& out) {
  std::string bytes = archive.bytes();
  if (c.damage) bytes = c.damage(bytes);
  const fs::path damaged = out.parent_path() / "d.tlv";
  write_file(damaged, bytes);
  fs::create_directories(out);
  if (c.prepare) c.prepare(out);
  ExtractOptions options;
  options.directory = out.string();
  if (c.options) c.options(options);
  test_support::CollectingEvents events;
  Outcome outcome;
  {
    const std::shared_ptr<void> setting = c.setting ? c.setting(out) : nullptr;
    outcome.status = extract_archive(damaged.string(), options, events);
  }
  outcome.files = events.files;
  outcome.codes = events.codes;
  outcome.problems = events.problems;
  outcome.summary = events.summary;
  return outcome;
}

// Nothing on disk is wrong: each stored name holds the stored bytes or is
// absent, unless the case put something there itself.
void nothing_wrong(const fs::path& out) {
  for (const auto& [name, bytes] : {std::pair{"big.bin", big()}, std::pair{"small.txt", small()}}) {
    if (fs::exists(out / name)) {
      EXPECT_EQ(read_file(out / name), bytes) << name;
    }
  }
}

std::string flip_middle(const std::string& bytes) {
  std::string damaged = bytes;
  const size_t start = bytes.find('\x1a') + 1;
  damaged[start + (bytes.size() - start) / 3] ^= 0x20;
  return damaged;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"extract",
       nullptr,
       nullptr,
       nullptr,
       ErrorCode::ok,
       {{"big.bin", FileOutcome::extracted}, {"small.txt", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome& o) {
         EXPECT_EQ(read_file(out / "big.bin"), big());
         EXPECT_EQ(read_file(out / "small.txt"), small());
         struct stat info;
         ASSERT_EQ(stat((out / "big.bin").c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 07777, 0640u);
         EXPECT_EQ(info.st_mtim.tv_sec, kMtime);
         EXPECT_EQ(o.summary.files, 2);
         EXPECT_EQ(o.summary.verified_files, 2);
       }},
      {"identical",
       [](const fs::path& out) { write_file(out / "big.bin", big()); },
       nullptr,
       nullptr,
       ErrorCode::ok,
       {{"big.bin", FileOutcome::identical}, {"small.txt", FileOutcome::extracted}},
       nullptr},
      {"differs",
       [](const fs::path& out) {
         std::string other = big();
         other[5000] ^= 1;
         write_file(out / "big.bin", other);
       },
       nullptr,
       nullptr,
       ErrorCode::file_differs,
       {{"big.bin", FileOutcome::differs}, {"small.txt", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome& o) {
         EXPECT_EQ(o.files[0].result.first_difference, 5000);
         EXPECT_EQ(o.files[0].result.stored_byte, static_cast<unsigned char>(big()[5000]));
         EXPECT_EQ(read_file(out / "big.bin").size(), big().size());  // left as it was
       }},
      {"existing longer",
       [](const fs::path& out) { write_file(out / "big.bin", big() + "x"); },
       nullptr,
       nullptr,
       ErrorCode::file_longer,
       {{"big.bin", FileOutcome::longer}, {"small.txt", FileOutcome::extracted}},
       nullptr},
      {"existing shorter",
       [](const fs::path& out) { write_file(out / "big.bin", big().substr(0, 4000)); },
       nullptr,
       nullptr,
       ErrorCode::file_differs,
       {{"big.bin", FileOutcome::differs}, {"small.txt", FileOutcome::extracted}},
       [](const fs::path&, const Outcome& o) {
         EXPECT_EQ(o.files[0].result.first_difference, 4000);
         EXPECT_EQ(o.files[0].result.existing_byte, -1);
       }},
      {"test",
       nullptr,
       [](ExtractOptions& options) { options.test_only = true; },
       nullptr,
       ErrorCode::ok,
       {{"big.bin", FileOutcome::tested}, {"small.txt", FileOutcome::tested}},
       [](const fs::path& out, const Outcome& o) {
         EXPECT_FALSE(fs::exists(out / "big.bin"));
         for (const auto& f : o.files) EXPECT_TRUE(f.result.verified) << f.name;
       }},
      {"selection",
       nullptr,
       [](ExtractOptions& options) {
         options.selection = {"big.bin", "nothing"};
       },
       nullptr,
       ErrorCode::not_in_archive,
       {{"big.bin", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome&) {
         EXPECT_EQ(read_file(out / "big.bin"), big());
         EXPECT_FALSE(fs::exists(out / "small.txt"));
       }},
      {"selection by a glob",
       nullptr,
       [](ExtractOptions& options) { options.selection = {"*.txt"}; },
       nullptr,
       ErrorCode::ok,
       {{"small.txt", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome&) { EXPECT_FALSE(fs::exists(out / "big.bin")); }},
      {"unsafe: a link leading outside",
       [](const fs::path& out) { fs::create_symlink(out.parent_path() / "elsewhere", out / "big.bin"); },
       nullptr,
       nullptr,
       ErrorCode::unsafe_path,
       {{"big.bin", FileOutcome::skipped}, {"small.txt", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome&) { EXPECT_FALSE(fs::exists(out.parent_path() / "elsewhere")); }},
      {"a directory in the way",
       [](const fs::path& out) { fs::create_directories(out / "big.bin"); },
       nullptr,
       nullptr,
       ErrorCode::output_not_regular,
       {{"big.bin", FileOutcome::skipped}, {"small.txt", FileOutcome::extracted}},
       nullptr},
      // Extraction needs no space in TMPDIR: a file in pieces is written
      // into its output, and parts (to compare with, to rebuild a stored
      // form) are made beside it.
      {"TMPDIR missing",
       nullptr,
       nullptr,
       nullptr,
       ErrorCode::ok,
       {{"big.bin", FileOutcome::extracted}, {"small.txt", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome&) {
         EXPECT_EQ(read_file(out / "big.bin"), big());
         EXPECT_EQ(read_file(out / "small.txt"), small());
         only_stored_names(out);
       },
       [](const fs::path& out) { return tmpdir_at(out.parent_path() / "no such directory"); }},
      {"TMPDIR missing, identical",
       [](const fs::path& out) { write_file(out / "big.bin", big()); },
       nullptr,
       nullptr,
       ErrorCode::ok,
       {{"big.bin", FileOutcome::identical}, {"small.txt", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome&) { only_stored_names(out); },
       [](const fs::path& out) { return tmpdir_at(out.parent_path() / "no such directory"); }},
      // The output's file system full: the output is blamed, once, and
      // nothing of it is left.
      {"no space for the output",
       nullptr,
       nullptr,
       nullptr,
       ErrorCode::output_failed,
       {{"big.bin", FileOutcome::not_written}, {"small.txt", FileOutcome::extracted}},
       [](const fs::path& out, const Outcome& o) {
         EXPECT_EQ(o.problems, "big.bin: " + std::string(std::strerror(EFBIG)) + "\n");
         EXPECT_FALSE(fs::exists(out / "big.bin"));
         EXPECT_EQ(read_file(out / "small.txt"), small());
         only_stored_names(out);
       },
       [](const fs::path&) { return std::make_shared<test_support::FileSizeLimit>(4096); }},
      {"damaged coded stream",
       nullptr,
       nullptr,
       flip_middle,
       ErrorCode::file_damaged,
       {},
       [](const fs::path& out, const Outcome& o) {
         nothing_wrong(out);
         EXPECT_GT(o.summary.failed_files, 0);
       }},
  };
  return table;
}

class RestoreLayouts : public ::testing::TestWithParam<Layout> {};

// Every case over an archive; a test of one with versions checks the
// earlier versions' files too, which the other layouts do not have.
void every_behaviour(const Archive& archive) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    test_support::TempDirectory scratch("tolvu-restore");
    const fs::path out = scratch.dir() / "out";
    Outcome o = run(archive, c, out);
    std::erase_if(o.files, [](const test_support::CollectingEvents::Finished& f) {
      return f.name.ends_with(" (earlier version)");
    });
    if (c.damage) {
      // Which file the damage hits first depends on the layout; that the
      // run fails and leaves nothing wrong does not.
      EXPECT_FALSE(o.status.ok());
    } else {
      EXPECT_EQ(o.status.code, c.status) << o.problems;
      ASSERT_EQ(o.files.size(), c.outcomes.size()) << o.problems;
      for (size_t i = 0; i < o.files.size(); ++i) {
        EXPECT_EQ(o.files[i].name, c.outcomes[i].first);
        EXPECT_EQ(o.files[i].result.outcome, c.outcomes[i].second) << o.files[i].name;
      }
    }
    if (c.check) c.check(out, o);
  }
}

TEST_P(RestoreLayouts, EveryBehaviourOfRestoring) {
  const Archive archive(GetParam());
  ASSERT_EQ(archive.status(), Status{});
  ASSERT_EQ(archive.segments_holding_big(), GetParam() == Layout::single_stream ? 0u : in_pieces(GetParam()) ? 3u : 1u);
  ASSERT_EQ(archive.big_in_form(), held_in_form(GetParam()));
  every_behaviour(archive);
}

// The newest version of an archive restores as any archive does: its big
// file from the first version's stream, its small one from its own segment.
// (A cut of it is the version before, which the cut tests of versions see.)
TEST(RestoreLayoutVersions, EveryBehaviourOfRestoring) {
  const Archive archive(Layout::version);
  ASSERT_EQ(archive.status(), Status{});
  ASSERT_TRUE(archive.bytes().starts_with("tolvu -1\r\n"));
  every_behaviour(archive);
}

// The same run gives the same messages whatever the layout.
TEST(RestoreLayoutMessages, AgreeAcrossLayouts) {
  const Archive single(Layout::single_stream);
  const Archive pieces(Layout::pieces);
  for (const Case& c : cases()) {
    if (c.damage) continue;
    SCOPED_TRACE(c.name);
    test_support::TempDirectory a("tolvu-restore");
    test_support::TempDirectory b("tolvu-restore");
    const Outcome one = run(single, c, a.dir() / "out");
    const Outcome other = run(pieces, c, b.dir() / "out");
    EXPECT_EQ(one.codes, other.codes);
    EXPECT_EQ(one.problems, other.problems);
    EXPECT_EQ(one.summary.files, other.summary.files);
    EXPECT_EQ(one.summary.failed_files, other.summary.failed_files);
    EXPECT_EQ(one.summary.verified_files, other.summary.verified_files);
  }
}

// A selection decodes no further than the last selected file: damage
// after it is never met.
TEST(RestoreLayoutSelection, DecodingStopsAfterTheLastSelectedFile) {
  const Archive archive(Layout::single_stream);
  ASSERT_LT(archive.bytes().find("big.bin"), archive.bytes().find("small.txt"));  // stored first
  Case selected{"first file only",
                nullptr,
                [](ExtractOptions& options) { options.selection = {"big.bin"}; },
                [](const std::string& bytes) {
                  // The last coded bytes (the small file's), just before the
                  // flush byte and the trailer.
                  std::string damaged = bytes;
                  damaged[bytes.size() - trailer_size(2) - 2] ^= 0x55;
                  return damaged;
                },
                ErrorCode::ok,
                {},
                nullptr};
  test_support::TempDirectory scratch("tolvu-restore");
  const Outcome o = run(archive, selected, scratch.dir() / "out");
  EXPECT_EQ(o.status, Status{}) << o.problems;
  EXPECT_EQ(read_file(scratch.dir() / "out/big.bin"), big());
  // The same damage with every file selected is found.
  Case all = selected;
  all.options = nullptr;
  test_support::TempDirectory again("tolvu-restore");
  EXPECT_FALSE(run(archive, all, again.dir() / "out").status.ok());
}

// Parts are made where the output goes; when none can be made there, the
// directory tried is named (before anything is decoded).
TEST(RestoreLayoutParts, AFailureToMakeOneNamesTheDirectoryTried) {
  const Archive archive(Layout::form);
  test_support::TempDirectory scratch("tolvu-restore");
  const fs::path not_a_directory = scratch.dir() / "plain";
  write_file(not_a_directory, "x");
  ExtractOptions options;
  options.directory = not_a_directory.string();
  test_support::CollectingEvents events;
  EXPECT_EQ(extract_archive(archive.path(), options, events).code, ErrorCode::temp_file);
  EXPECT_EQ(events.subjects, std::vector<std::string>{not_a_directory.string()});
  EXPECT_EQ(events.problems, "temporary file in " + not_a_directory.string() + ": " + std::strerror(ENOTDIR) + "\n");
  EXPECT_TRUE(events.files.empty());
}

// A cut archive fails and leaves nothing wrong, in every layout.
TEST_P(RestoreLayouts, CutArchiveLeavesNothingWrong) {
  const Archive archive(GetParam());
  for (const double share : {0.3, 0.6, 0.95}) {
    SCOPED_TRACE(share);
    test_support::TempDirectory scratch("tolvu-restore");
    Case cut{"cut",
             nullptr,
             nullptr,
             [share](const std::string& bytes) { return bytes.substr(0, static_cast<size_t>(bytes.size() * share)); },
             ErrorCode::ok,
             {},
             nullptr};
    const Outcome o = run(archive, cut, scratch.dir() / "out");
    EXPECT_FALSE(o.status.ok());
    nothing_wrong(scratch.dir() / "out");
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RestoreLayouts,
                         ::testing::Values(Layout::single_stream, Layout::segments, Layout::pieces, Layout::form,
                                           Layout::form_pieces, Layout::indexed_pieces),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           std::string name = layout_name(info.param);
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace tolvu
