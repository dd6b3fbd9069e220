// The stored form of files that hold deflate streams: which streams are
// found in each kind of container, that the file comes back byte for byte,
// and that a form that was tampered with never gives a wrong file.
#include "archive/content/stored_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/collecting_events.h"
#include "support/files.h"
#include "support/temp_directory.h"
#include "tolvu/archive.h"

namespace tolvu {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> fixture(const std::string& name) {
  const std::string bytes = test_support::read_file(fs::path(TOLVU_SOURCE_DIR) / "tests/fixtures/stored_form" / name);
  return {bytes.begin(), bytes.end()};
}

struct Built {
  std::optional<FormBuilt> form;
  std::vector<uint8_t> bytes;  // control and body
};

Built build(std::span<const uint8_t> file, SearchCounts* counts = nullptr) {
  std::FILE* out = std::tmpfile();
  bool written = false;
  Built built;
  built.form = build_stored_form(file, out, written, counts);
  EXPECT_TRUE(written);
  if (built.form) {
    built.bytes.resize(static_cast<size_t>(built.form->total_bytes));
    std::rewind(out);
    EXPECT_EQ(std::fread(built.bytes.data(), 1, built.bytes.size(), out), built.bytes.size());
  }
  std::fclose(out);
  return built;
}

// The file rebuilt from a form; nullopt when the form is refused.
std::optional<std::vector<uint8_t>> restore(const std::vector<uint8_t>& form, uint64_t size) {
  size_t at = 0;
  std::vector<uint8_t> out;
  const int64_t rebuilt =
      restore_stored_form([&] { return at < form.size() ? form[at++] : -1; },
                          [&](const uint8_t* data, size_t n) { out.insert(out.end(), data, data + n); }, size);
  EXPECT_LE(out.size(), size);
  if (rebuilt < 0) return std::nullopt;
  EXPECT_EQ(static_cast<size_t>(rebuilt), out.size());
  return out;
}

// Made by tools/make_form_fixtures.py at deflate levels 0, 6 and 9.
struct Container {
  const char* stem;
  uint32_t streams;
};
constexpr Container kContainers[] = {
    {"text-%d.gz", 1},      // a gzip member
    {"members-%d.zip", 3},  // three deflated ZIP entries and a stored one
    {"streams-%d.bin", 2},  // zlib streams between other bytes, as in a PDF
    {"image-%d.png", 1},    // one zlib stream across several IDAT chunks
};

TEST(StoredForm, EveryContainerComesBackExactly) {
  for (const Container& container : kContainers) {
    for (const int level : {0, 6, 9}) {
      char name[64];
      std::snprintf(name, sizeof name, container.stem, level);
      SCOPED_TRACE(name);
      const std::vector<uint8_t> file = fixture(name);
      ASSERT_FALSE(file.empty());
      const Built built = build(file);
      ASSERT_TRUE(built.form);
      EXPECT_EQ(built.form->streams, container.streams);
      EXPECT_LT(built.form->control_bytes, built.form->total_bytes);
      EXPECT_EQ(restore(built.bytes, file.size()), file);
    }
  }
}

// Streams that are cut short, damaged or inflate beyond the limits (64 MB
// of zeros in 64 KB) are left as they are, or held in a form that rebuilds
// them exactly; files with none give no form.
// Every kind of PNG and ZIP comes back exactly; 8-bit images that are not
// interlaced are held as pixels.
TEST(StoredForm, EveryKindOfImageAndArchiveMember) {
  const struct {
    const char* name;
    uint32_t streams;
    uint32_t images;
  } rows[] = {
      {"png-type0.png", 1, 1},   {"png-type2.png", 1, 1},   {"png-type3.png", 1, 1}, {"png-type4.png", 1, 1},
      {"png-type6.png", 1, 1},   {"png-16bit.png", 1, 0},   {"png-1bit.png", 1, 0},  {"png-interlaced.png", 1, 0},
      {"descriptors.zip", 2, 0},                             // sizes after the data, in data descriptors
      {"zip64.zip", 1, 0},       {"lying-sizes.zip", 3, 0},  // sizes in the headers are never trusted
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = fixture(row.name);
    ASSERT_FALSE(file.empty());
    const Built built = build(file);
    ASSERT_TRUE(built.form);
    EXPECT_EQ(built.form->streams, row.streams);
    EXPECT_EQ(built.form->images, row.images);
    EXPECT_EQ(restore(built.bytes, file.size()), file);
  }
}

// A container in a container is opened too: the streams inside the
// inflated data count with the outer ones.
TEST(StoredForm, ContainersInContainersAreOpened) {
  for (const auto& [name, streams] : {std::pair{"nested.zip", 2u + 3u}, std::pair{"nested.tar.gz", 1u + 1u + 1u}}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    const Built built = build(file);
    ASSERT_TRUE(built.form);
    EXPECT_EQ(built.form->streams, streams);
    EXPECT_EQ(restore(built.bytes, file.size()), file);
  }
}

TEST(StoredForm, BrokenStreamsAndPlainFilesStayAsTheyAre) {
  for (const char* name : {"cut.gz", "damaged.gz", "bomb.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    const Built built = build(file);
    if (built.form) {
      EXPECT_EQ(restore(built.bytes, file.size()), file);
    }
  }
  const std::string plain = "no deflate stream here, only text\n";
  EXPECT_FALSE(build(std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size())).form);
}

// Every byte of the control part changed in turn, and the body cut or
// grown: the form is refused, or (where the change is one the checksum
// cannot see, such as a splice's bytes) gives the very file again.
TEST(StoredForm, ATamperedFormIsRefused) {
  for (const char* name : {"image-0.png", "members-0.zip", "nested.zip", "png-type6.png"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    const Built built = build(file);
    ASSERT_TRUE(built.form);
    for (size_t at = 0; at < built.form->control_bytes; ++at) {
      std::vector<uint8_t> tampered = built.bytes;
      tampered[at] ^= 0x41;
      const std::optional<std::vector<uint8_t>> back = restore(tampered, file.size());
      EXPECT_FALSE(back && *back != file) << "control byte " << at;
    }
    std::vector<uint8_t> shorter(built.bytes.begin(), built.bytes.end() - 1);
    EXPECT_FALSE(restore(shorter, file.size()));
    std::vector<uint8_t> longer = built.bytes;
    longer.push_back(0);
    EXPECT_FALSE(restore(longer, file.size()));
    EXPECT_FALSE(restore(built.bytes, file.size() + 1));
  }
}

// Files made to make the search for streams slow: each used to cost the
// square of its size (64 KB of the first took 1.4 s, 256 KB 23 s). The
// work counted stays a few times the file's size, each offset is tried
// once, and what real streams there are are still found.
std::vector<uint8_t> repeated(std::initializer_list<uint8_t> unit, size_t bytes, std::vector<uint8_t> head = {}) {
  while (head.size() < bytes) head.insert(head.end(), unit);
  return head;
}

void put16(std::vector<uint8_t>& out, size_t at, size_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// `count` headers of `kind` one after another, each pointing (by a ZIP
// name length or a gzip extra field) at the one stream after them: stored
// blocks that never end, of `chain` bytes.
std::vector<uint8_t> headers_at_one_stream(char kind, size_t count, size_t chain) {
  const size_t header = kind == 'z' ? 30 : 12;
  const size_t data = count * header;
  std::vector<uint8_t> file(data, 0);
  for (size_t h = 0; h < count; ++h) {
    const size_t at = h * header;
    if (kind == 'z') {
      const uint8_t local[] = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
      std::copy(std::begin(local), std::end(local), file.begin() + static_cast<long>(at));
      put16(file, at + 26, data - at - 30);
    } else {
      const uint8_t member[] = {0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 0, 3};
      std::copy(std::begin(member), std::end(member), file.begin() + static_cast<long>(at));
      put16(file, at + 10, data - at - 12);
    }
  }
  // Stored blocks of 1000 bytes of 'x', none final.
  while (file.size() < data + chain) {
    for (const uint8_t b : {0x00, 0xE8, 0x03, 0x17, 0xFC}) file.push_back(b);
    file.insert(file.end(), 1000, 'x');
  }
  return file;
}

TEST(StoredForm, HostileFilesAreSearchedInLinearWork) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t most_tries;
  } rows[] = {
      // A zlib header before every chained stored block of two bytes.
      {"zlib headers and chained stored blocks",
       repeated({0x00, 0x02, 0x00, 0xFD, 0xFF, 0x78, 0x01}, 64 << 10, {0x78, 0x01}), 2},
      // Gzip headers with a name and no NUL anywhere after them.
      {"gzip names without end", repeated({0x1F, 0x8B, 0x08, 0x08, 1, 1, 1, 1, 2, 3}, 256 << 10), 0},
      {"ZIP headers at one stream", headers_at_one_stream('z', 200, 64 << 10), 1},
      {"gzip extra fields at one stream", headers_at_one_stream('g', 200, 64 << 10), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SearchCounts counts;
    const Built built = build(row.file, &counts);
    EXPECT_FALSE(built.form);
    EXPECT_LE(counts.tries, row.most_tries);
    EXPECT_LE(counts.walked_bytes, 4 * row.file.size());
    EXPECT_LE(counts.text_steps, row.file.size());
  }
  // A real stream after such a run is still found.
  std::vector<uint8_t> file = repeated({0x00, 0x02, 0x00, 0xFD, 0xFF, 0x78, 0x01}, 16 << 10, {0x78, 0x01});
  const std::vector<uint8_t> gzip = fixture("text-9.gz");
  file.insert(file.end(), gzip.begin(), gzip.end());
  const Built built = build(file);
  ASSERT_TRUE(built.form);
  EXPECT_EQ(built.form->streams, 1u);
  EXPECT_EQ(restore(built.bytes, file.size()), file);
}

// Only what pays after its cost is held inflated: random data of a
// two-letter alphabet at gzip -9 (16 % smaller for 30 times the time,
// before), a PNG of one-byte IDAT chunks (twice its size, before). Gzip
// and ZIP files too small to pay for the segmented layout their forms
// would make the archive (some 300 bytes larger, before) are stored as
// they are when alone, and inflated beside others that pay for it.
TEST(StoredForm, OnlyWhatPaysAfterItsCostIsHeld) {
  const struct {
    const char* name;
    bool form;             // build_stored_form and form_of_bytes give one
    bool segmented_alone;  // an archive of it alone is segmented
  } rows[] = {
      {"binary-alphabet-9.gz", false, false},
      {"png-idat-1.png", false, false},
      {"tiny.gz", true, false},
      {"tiny.zip", true, false},
      {"text-6.gz", true, true},
      {"members-9.zip", true, true},
  };
  test_support::TempDirectory dir("tolvu-pays");
  std::vector<std::string> all;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = fixture(row.name);
    ASSERT_FALSE(file.empty());
    const Built built = build(file);
    EXPECT_EQ(built.form.has_value(), row.form);
    EXPECT_EQ(form_of_bytes(file).has_value(), row.form);
    if (built.form) {
      EXPECT_EQ(restore(built.bytes, file.size()), file);
    }
    test_support::write_file(dir.dir() / row.name, std::string(file.begin(), file.end()));
    all.push_back(row.name);
  }
  const auto segmented = [&](const std::vector<std::string>& names) {
    CompressOptions options;
    options.level = 1;
    options.recompress = true;
    options.directory = dir.dir().string();
    test_support::CollectingEvents events;
    const std::string archive = (dir.dir() / "out.tlv").string();
    fs::remove(archive);
    EXPECT_TRUE(compress_archive(archive, names, options, events).ok()) << events.problems;
    std::vector<ArchiveEntry> entries;
    ArchiveListing listing;
    EXPECT_TRUE(list_archive(archive, entries, listing, events).ok()) << events.problems;
    size_t inflated = 0;
    for (const ArchiveEntry& entry : entries) inflated += entry.inflated_streams > 0 ? 1 : 0;
    return std::pair{listing.segments > 0, inflated};
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(segmented({row.name}).first, row.segmented_alone);
  }
  // Together: every file with a form that pays its control part is inflated.
  EXPECT_EQ(segmented(all), (std::pair{true, size_t{4}}));
}

// A control part that claims more inflated data than its streams could
// hold, or than a file may, is refused before any of the body is read:
// a few bytes of form once made extraction decode 256 MB.
std::vector<uint8_t> claiming_form(uint64_t streams, uint64_t stream_bytes, uint64_t raw_bytes) {
  std::vector<uint8_t> form = {1};
  const auto varint = [&](uint64_t value) {
    for (; value >= 0x80; value >>= 7) form.push_back(static_cast<uint8_t>(value | 0x80));
    form.push_back(static_cast<uint8_t>(value));
  };
  varint(streams * stream_bytes);
  form.insert(form.end(), 8, 0);  // checksum
  varint(streams);
  for (uint64_t s = 0; s < streams; ++s) {
    for (const uint64_t field : {uint64_t{0}, stream_bytes, raw_bytes, uint64_t{0}, uint64_t{0}, uint64_t{0}}) {
      varint(field);  // gap, stream bytes, body bytes, no recipe, no splice, the raw data itself
    }
  }
  return form;
}

TEST(StoredForm, InflatedDataIsBoundedByTheStreams) {
  const struct {
    const char* name;
    uint64_t streams, stream_bytes, raw_bytes;
  } rows[] = {
      {"more than deflate can hold (258 bytes in 2 bits)", 1, 10, 10 * 1032 + 1032},
      {"above 1 MiB, more than 64 a byte", 1, 10000, 2 << 20},
      {"more than 256 MiB in all", 257, 20000, 1 << 20},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> control = claiming_form(row.streams, row.stream_bytes, row.raw_bytes);
    size_t read = 0;
    uint64_t emitted = 0;
    const int64_t rebuilt = restore_stored_form([&] { return read < control.size() ? control[read++] : 0; },
                                                [&](const uint8_t*, size_t n) { emitted += n; },
                                                row.streams * row.stream_bytes);
    EXPECT_LT(rebuilt, 0);
    EXPECT_LE(read, control.size());
    EXPECT_EQ(emitted, 0u);
  }
}

}  // namespace
}  // namespace tolvu
