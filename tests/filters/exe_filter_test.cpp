#include "filters/exe_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "filters/elf_images.h"
#include "filters/stream_files.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;
using test::contents_of;
using test::file_holding;

Bytes encode(const Bytes& source) {
  ExeFilter filter(nullptr);
  std::FILE* in = file_holding(source);
  filter.temp_file = std::tmpfile();
  filter.encode(in, static_cast<int32_t>(source.size()));
  Bytes stream = contents_of(filter.temp_file);
  std::fclose(filter.temp_file);
  std::fclose(in);
  return stream;
}

struct Decoded {
  std::vector<int> bytes;
  int32_t consumed;
};

Decoded decode(const Bytes& stream, size_t calls) {
  ExeFilter filter(nullptr);
  filter.temp_file = file_holding(stream);
  Decoded out;
  for (size_t i = 0; i < calls; ++i) out.bytes.push_back(filter.decode());
  out.consumed = filter.bytes_consumed;
  std::fclose(filter.temp_file);
  return out;
}

Bytes header(uint32_t size, uint32_t transform_end) {
  return {static_cast<uint8_t>(size >> 24),          static_cast<uint8_t>(size >> 16),
          static_cast<uint8_t>(size >> 8),           static_cast<uint8_t>(size),
          static_cast<uint8_t>(transform_end >> 24), static_cast<uint8_t>(transform_end >> 16),
          static_cast<uint8_t>(transform_end >> 8),  static_cast<uint8_t>(transform_end)};
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every filtered stream must decode back exactly, reading exactly its own
// n + 8 bytes.
void expect_round_trip(const Bytes& source, const Bytes& stream) {
  ASSERT_EQ(stream.size(), source.size() + 8);
  const Decoded d = decode(stream, source.size());
  ASSERT_EQ(d.bytes.size(), source.size());
  for (size_t i = 0; i < source.size(); ++i) ASSERT_EQ(d.bytes[i], source[i]) << "at offset " << i;
  EXPECT_EQ(d.consumed, static_cast<int32_t>(source.size() + 8));
}

struct SmallCase {
  const char* what;
  Bytes source;
  Bytes transformed;  // body after the 8-byte header
};

TEST(ExeFilter, SmallStreams) {
  const SmallCase cases[] = {
      {"MZ only", {'M', 'Z'}, {'M', 'Z'}},
      {"next instruction at transform end", {0xE8, 0, 0, 0, 0}, {0xE8, 0, 0, 0, 0}},
      {"zero displacement", {0xE8, 0, 0, 0, 0, 1, 2, 3}, {0xE8, 5, 0, 0, 0, 1, 2, 3}},
      {"displacement -5", {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 1, 2, 3}, {0xE8, 0, 0, 0, 0, 1, 2, 3}},
      {"jump", {0x90, 0xE9, 0x10, 0, 0, 0, 0x90, 0x90}, {0x90, 0xE9, 0x16, 0, 0, 0, 0x90, 0x90}},
      {"far displacement kept", {0xE8, 0, 0, 0, 0x12, 1, 2, 3}, {0xE8, 0, 0, 0, 0x12, 1, 2, 3}},
      // 0x00FFFFFF + 5 carries into bit 24, which then fills the top byte.
      {"carry into bit 24", {0xE8, 0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3}, {0xE8, 0x04, 0x00, 0x00, 0xFF, 1, 2, 3}},
      {"negative target", {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3}, {0xE8, 0xF5, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
      // Backward scan: the candidate at offset 1 is rewritten first, and the
      // one at offset 0 then reads its rewritten bytes.
      {"overlapping candidates", {0xE8, 0xE8, 0, 0, 0, 0, 7, 7}, {0xE8, 0xED, 0x06, 0, 0, 0, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto n = static_cast<uint32_t>(c.source.size());
    const Bytes stream = encode(c.source);
    EXPECT_EQ(stream, concat(header(n, n), c.transformed));
    expect_round_trip(c.source, stream);
  }
}

TEST(ExeFilter, DisplacementAcrossBlockBoundaryIsKept) {
  Bytes source(65536 + 16, 0x90);
  auto put_call = [&](size_t at) {
    source[at] = 0xE8;
    for (int i = 1; i <= 4; ++i) source[at + i] = 0;
  };
  put_call(65533);  // displacement at 65534..65537 spans two blocks
  put_call(65520);  // wholly inside the first block
  put_call(65540);  // wholly inside the second block
  const Bytes stream = encode(source);
  const Bytes body(stream.begin() + 8, stream.end());
  EXPECT_EQ(Bytes(body.begin() + 65533, body.begin() + 65538), (Bytes{0xE8, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(body.begin() + 65520, body.begin() + 65525), (Bytes{0xE8, 0xF5, 0xFF, 0, 0}));  // 65525
  EXPECT_EQ(Bytes(body.begin() + 65540, body.begin() + 65545), (Bytes{0xE8, 0x09, 0, 1, 0}));     // 65545
  expect_round_trip(source, stream);
}

Bytes with_jfif_at(size_t size, size_t offset) {
  Bytes source(size, 0x90);
  const Bytes marker = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
  std::copy(marker.begin(), marker.end(), source.begin() + static_cast<std::ptrdiff_t>(offset));
  return source;
}

TEST(ExeFilter, TransformEndsBeforeJfifMarker) {
  Bytes source = with_jfif_at(1200, 1000);
  source[995] = 0xE8;  // next instruction at 1000: rewritten
  for (int i = 996; i < 1000; ++i) source[i] = 0;
  source[1100] = 0xE8;  // after the marker: kept
  for (int i = 1101; i < 1105; ++i) source[i] = 0;
  const Bytes stream = encode(source);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), header(1200, 1001));
  EXPECT_EQ(Bytes(stream.begin() + 8 + 995, stream.begin() + 8 + 1000), (Bytes{0xE8, 0xE8, 0x03, 0, 0}));
  EXPECT_EQ(Bytes(stream.begin() + 8 + 1100, stream.begin() + 8 + 1105), (Bytes{0xE8, 0, 0, 0, 0}));
  expect_round_trip(source, stream);
}

TEST(ExeFilter, CallWhoseNextInstructionIsTransformEndIsKept) {
  // The marker's own FF is the top displacement byte; the next instruction
  // starts at the D8, offset 1001 = transform end.
  Bytes source = with_jfif_at(1100, 1000);
  source[996] = 0xE8;
  for (int i = 997; i < 1000; ++i) source[i] = 0;
  const Bytes stream = encode(source);
  EXPECT_EQ(Bytes(stream.begin() + 8 + 996, stream.begin() + 8 + 1001), (Bytes{0xE8, 0, 0, 0, 0xFF}));
  expect_round_trip(source, stream);
}

TEST(ExeFilter, MarkerAtStartStopsEverything) {
  Bytes source(40, 0);
  const Bytes marker = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
  std::copy(marker.begin(), marker.end(), source.begin());
  source[20] = 0xE8;
  const Bytes stream = encode(source);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), header(40, 0xFFFFFFFFu));  // -1
  EXPECT_EQ(Bytes(stream.begin() + 8, stream.end()), source);
  expect_round_trip(source, stream);
}

// Dense calls, jumps and near displacement bytes over three blocks: every
// kind of overlap occurs many times.
TEST(ExeFilter, DenseOverlappingCandidatesRoundTrip) {
  const uint8_t alphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0xE8, 0x00, 0x00, 0xFF, 0x01, 0x7F};
  Bytes source(140000);
  uint32_t seed = 12345;
  for (auto& byte : source) {
    seed = seed * 1103515245u + 12345u;
    byte = (seed >> 28) < 10 ? alphabet[(seed >> 28)] : static_cast<uint8_t>(seed >> 16);
  }
  const Bytes stream = encode(source);
  EXPECT_NE(Bytes(stream.begin() + 8, stream.end()), source);
  expect_round_trip(source, stream);
}

// Calls all through a file whose program headers put the code at
// 0x400..0x1400: in an x86 ELF file only those before the code's end are
// rewritten; in any other file all are.
TEST(ExeFilter, ElfTransformEndsWithTheCode) {
  const struct {
    const char* what;
    uint16_t machine;
    uint32_t transform_end;
  } cases[] = {{"x86-64", 62, 0x1400}, {"aarch64", 183, 0x1800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ElfLayout layout{true, false, 3, c.machine, {}};
    layout.segments = {{1, 4, 0, 0x400}, {1, 5, 0x400, 0x1000}, {1, 6, 0x1400, 0x400}};
    const Bytes source = test::with_calls(test::elf_headers(layout), 0x1800);
    const Bytes stream = encode(source);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), header(0x1800, c.transform_end));
    // The calls start right after the headers, every seven bytes.
    const size_t first_call = 64 + 3 * 56;
    for (size_t at = first_call; at + 5 <= source.size(); at += 7) {
      const bool rewritten = !std::equal(source.begin() + static_cast<std::ptrdiff_t>(at),
                                         source.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                         stream.begin() + static_cast<std::ptrdiff_t>(at + 8));
      ASSERT_EQ(rewritten, at + 5 < c.transform_end) << "call at " << at;
    }
    expect_round_trip(source, stream);
  }
}

TEST(ExeFilter, EmptySourceHasOnlyHeader) { EXPECT_EQ(encode({}), header(0, 0)); }

TEST(ExeFilter, DecodeBeyondAnnouncedSizeReadsNothing) {
  // A header announcing fewer bytes than are asked for (a damaged stream):
  // the extra calls report -1 and leave the following bytes unread.
  const Bytes stream = concat(header(2, 2), {'M', 'Z', 0x42});
  const Decoded d = decode(stream, 4);
  EXPECT_EQ(d.bytes, (std::vector<int>{'M', 'Z', -1, -1}));
  EXPECT_EQ(d.consumed, 10);
}

TEST(ExeFilter, StreamThatRunsDryEndsThere) {
  // A cut stream announcing more bytes than it holds: once the source has
  // nothing more, no filler comes out, however large the announced size.
  struct Case {
    uint32_t size;
    Bytes body;
  };
  const Case cases[] = {{2000000000, {}}, {2000000000, {0x90, 0x90, 0x90}}, {8, {1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    const Decoded d = decode(concat(header(c.size, c.size), c.body), c.body.size() + 8);
    std::vector<int> real;
    for (const int b : d.bytes) {
      if (b < 0) break;
      real.push_back(b);
    }
    EXPECT_LE(real.size(), c.body.size()) << c.size;
    EXPECT_EQ(d.bytes.back(), -1) << c.size;
  }
}

}  // namespace
}  // namespace tolvu
