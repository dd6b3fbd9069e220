/*
 * Checks the trailer that follows an archive's coded stream: that it reads back as written, that
 * damage to it is told apart by status, and that a decoder unaware of it is not disturbed. Small
 * archives are built in memory, given a trailer, changed, and then read both from memory and
 * through a file, which must agree. Changes meant to reach the checks on single fields are
 * resealed first, since otherwise the trailer's checksum would refuse them. The last test runs the
 * real arithmetic coder over a stream with and without a trailer behind it.
 */
#include "archive/format/trailer.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "coder/arithmetic_coder.h"

namespace tolvu {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A level-0 archive of one file "abc" without a trailer: header, type byte, bytes.
const Bytes kPlainArchive = bytes_of(std::string("tolvu -0\r\n3\tabc.c\r\n\x1a") + '\0' + "abc");

Trailer sample_trailer(const Bytes& archive) {
  Trailer t;
  t.header_checksum = header_checksum_of(archive);
  // This entry describes "abc": 3 bytes of content and 4 coded bytes, the type byte included. The
  // time before 1970 and the full mode 07777 test the signed and the masked field; the second
  // entry holds the largest values.
  t.files.push_back({XXH3_64bits("abc", 3), 3, 4, -1'234'567'890'123, 999'999'999, 07777, 0});
  t.files.push_back({~uint64_t{0}, uint64_t{1} << 40, ~uint64_t{0}, INT64_MAX, 0, 0644, 4});
  return t;
}

Bytes with_trailer(const Bytes& archive, const Trailer& t) {
  Bytes out = archive;
  // The trailer is made for the offset it will stand at, so one moved elsewhere can be recognized.
  const Bytes trailer = serialize_trailer(t, archive.size());
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

struct Parsed {
  TrailerStatus status;
  Trailer trailer;
  uint64_t coded_stream_end;
};

Parsed parse(const Bytes& archive) {
  Parsed p{};
  p.status = parse_trailer(archive, archive.size(), header_checksum_of(archive), p.trailer, p.coded_stream_end);
  return p;
}

Parsed read_through_file(const Bytes& archive, long position) {
  std::FILE* f = std::tmpfile();
  std::fwrite(archive.data(), 1, archive.size(), f);
  std::fseek(f, position, SEEK_SET);
  Parsed p{};
  p.status = read_trailer(f, header_checksum_of(archive), p.trailer, p.coded_stream_end);
  // Reading the trailer has to leave the file where it was, whatever the status, so that a caller
  // can go on decoding from there.
  EXPECT_EQ(std::ftell(f), position);
  std::fclose(f);
  return p;
}

// Recomputes the footer's check, as a writer would after changing a field.
void reseal(Bytes& archive, size_t trailer_start) {
  // The check covers the trailer from its first padding byte up to the check itself. The 8 bytes
  // of the check and the 8 of the magic after it are left out.
  const size_t check_at = archive.size() - kTrailerFooterBytes + 20;
  const uint64_t check = XXH3_64bits(archive.data() + trailer_start, check_at - trailer_start);
  for (int i = 0; i < 8; ++i) archive[check_at + static_cast<size_t>(i)] = static_cast<uint8_t>(check >> (8 * i));
}

TEST(Trailer, RoundTripsThroughBytesAndFile) {
  for (size_t files : {0, 1, 2}) {
    Trailer t = sample_trailer(kPlainArchive);
    t.files.resize(files);
    const Bytes archive = with_trailer(kPlainArchive, t);
    ASSERT_EQ(archive.size(), kPlainArchive.size() + trailer_size(files));
    // 52 bytes are fixed: 4 of padding, 12 for the header checksum and the count, and 36 of
    // footer. Each file adds 39, so the sizes here are 52, 91 and 130.
    ASSERT_EQ(archive.size() - kPlainArchive.size(), 52 + 39 * files);
    for (const Parsed& p : {parse(archive), read_through_file(archive, 7)}) {
      EXPECT_EQ(p.status, TrailerStatus::ok);
      EXPECT_EQ(p.trailer, t);
      EXPECT_EQ(p.coded_stream_end, kPlainArchive.size());
    }
  }
}

TEST(Trailer, BeginsWithFourFFBytesAndMasksTheMode) {
  Trailer t = sample_trailer(kPlainArchive);
  // These are the mode bits of a regular file as stat gives them. The file type 0100000 lies above
  // 07777 and is dropped, which leaves 0755.
  t.files[1].mode = 0100755;
  const Bytes trailer = serialize_trailer(t, kPlainArchive.size());
  EXPECT_EQ(Bytes(trailer.begin(), trailer.begin() + 4), Bytes(4, 0xFF));
  EXPECT_NE(trailer[4], 0xFF);  // the header checksum, not more padding, here
  const Parsed p = parse(with_trailer(kPlainArchive, t));
  ASSERT_EQ(p.status, TrailerStatus::ok);
  EXPECT_EQ(p.trailer.files[1].mode, 0755);
}

// Every single-bit error anywhere in the trailer is caught: a flip in the
// magic hides the trailer, any other makes it damaged.
TEST(TrailerDamage, EveryFlippedBitIsCaught) {
  const Bytes archive = with_trailer(kPlainArchive, sample_trailer(kPlainArchive));
  const size_t magic = archive.size() - 8;
  for (size_t at = kPlainArchive.size(); at < archive.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes damaged = archive;
      damaged[at] ^= static_cast<uint8_t>(1 << bit);
      // Flips in the version and kind give damaged too, not unsupported: those fields count only
      // once the check has held.
      const TrailerStatus expected = at >= magic ? TrailerStatus::absent : TrailerStatus::damaged;
      ASSERT_EQ(parse(damaged).status, expected) << "byte " << at << " bit " << bit;
    }
  }
}

TEST(TrailerDamage, TableOfDamagedAndForeignArchives) {
  const Bytes archive = with_trailer(kPlainArchive, sample_trailer(kPlainArchive));
  const size_t start = kPlainArchive.size();
  const Bytes& inner = archive;  // stored whole as the last file of an archive without trailer
  // The result ends in a sound trailer that belongs to the inner archive. Both its position and
  // its header checksum disagree with the outer archive, and the rows below expect absent for
  // that.
  const auto stored_last = [](const Bytes& inner) {
    Bytes outer = bytes_of("tolvu -0\r\n" + std::to_string(inner.size()) + "\tinner.tlv\r\n\x1a");
    outer.push_back(0);
    outer.insert(outer.end(), inner.begin(), inner.end());
    return outer;
  };
  const Bytes outer = stored_last(inner);
  Bytes later_inner = inner;
  // The version field is 20 bytes before the end. The trailer is resealed, so the row shows that a
  // foreign trailer is absent even when its version is unknown.
  later_inner[later_inner.size() - 20] = 2;
  reseal(later_inner, start);
  const Bytes later_outer = stored_last(later_inner);

  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
    TrailerStatus expected;
    size_t coded_stream_end;  // for the status given
  };
  const size_t end = archive.size();
  // Where the trailer stands and which header it names decide together. The right place with
  // another header is damaged_header, the wrong place with this header is damaged, and both wrong
  // is absent. The coded stream ends at the trailer's start for damaged_header and unsupported,
  // and at the end of the archive for damaged and absent.
  const std::vector<Row> rows = {
      {"flipped bit in the header", [](Bytes& a) { a[3] ^= 0x10; }, TrailerStatus::damaged_header, start},
      {"cut in the footer", [](Bytes& a) { a.pop_back(); }, TrailerStatus::absent, end - 1},
      {"cut in the body", [&](Bytes& a) { a.resize(start + 20); }, TrailerStatus::absent, start + 20},
      {"cut in the padding", [&](Bytes& a) { a.resize(start + 2); }, TrailerStatus::absent, start + 2},
      {"cut in the coded stream", [&](Bytes& a) { a.resize(start - 1); }, TrailerStatus::absent, start - 1},
      {"one byte appended", [](Bytes& a) { a.push_back(0); }, TrailerStatus::absent, end + 1},
      {"trailer appended twice", [&](Bytes& a) { a.insert(a.end(), a.begin() + static_cast<long>(start), a.end()); },
       TrailerStatus::damaged, end + end - start},
      {"byte inserted in the coded stream", [&](Bytes& a) { a.insert(a.begin() + static_cast<long>(start) - 1, 'x'); },
       TrailerStatus::damaged, end + 1},
      {"byte lost from the coded stream", [&](Bytes& a) { a.erase(a.begin() + static_cast<long>(start) - 1); },
       TrailerStatus::damaged, end - 1},
      {"no trailer (format without trailers)", [](Bytes& a) { a = kPlainArchive; }, TrailerStatus::absent,
       kPlainArchive.size()},
      {"empty file", [](Bytes& a) { a.clear(); }, TrailerStatus::absent, 0},
      {"archive with a trailer stored last in one without", [&](Bytes& a) { a = outer; }, TrailerStatus::absent,
       outer.size()},
      {"archive with a later trailer stored last in one without", [&](Bytes& a) { a = later_outer; },
       TrailerStatus::absent, later_outer.size()},
      {"resealed with a padding byte not 0xFF",
       [&](Bytes& a) {
         a[start + 3] = 0;
         reseal(a, start);
       },
       TrailerStatus::damaged, end},
      {"resealed with a later version",
       [&](Bytes& a) {
         a[end - 20] = 2;
         reseal(a, start);
       },
       TrailerStatus::unsupported, start},
      {"resealed with an unknown kind",
       [&](Bytes& a) {
         a[end - 18] = 1;
         reseal(a, start);
       },
       TrailerStatus::unsupported, start},
      {"resealed with a mode above 07777",
       [&](Bytes& a) {
         // This is the high byte of the first file's mode, after 4 bytes of padding, 12 of
         // checksum and count, and 37 of the entry. It turns 0x0FFF into 0x10FF, just beyond the
         // permission bits.
         a[start + 4 + 12 + 37] = 0x10;
         reseal(a, start);
       },
       TrailerStatus::damaged, end},
      {"resealed with one entry fewer than counted",
       [&](Bytes& a) {
         // Removes the first entry while the count still says 2. The stored length is then
         // corrected from 130 to 91 and the check renewed, so only the count disagrees.
         a.erase(a.begin() + static_cast<long>(start + 16), a.begin() + static_cast<long>(start + 16 + 39));
         const uint64_t length = a.size() - start;
         for (int i = 0; i < 8; ++i)
           a[a.size() - 28 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
         reseal(a, start);
       },
       TrailerStatus::damaged, end - 39},
  };
  for (const Row& row : rows) {
    Bytes damaged = archive;
    row.damage(damaged);
    for (const Parsed& p : {parse(damaged), read_through_file(damaged, 0)}) {
      EXPECT_EQ(p.status, row.expected) << row.what;
      EXPECT_EQ(p.coded_stream_end, row.coded_stream_end) << row.what;
    }
  }
}

TEST(TrailerDamage, ReadingAPipeIsUnreadable) {
  std::FILE* pipe = popen("true", "r");
  ASSERT_NE(pipe, nullptr);
  Trailer t;
  // Starts at 1 so that the 0 expected below must have been set by the call.
  uint64_t end = 1;
  EXPECT_EQ(read_trailer(pipe, 0, t, end), TrailerStatus::unreadable);
  EXPECT_EQ(end, 0u);
  pclose(pipe);
}

// A fixed-rate adaptive probability, enough to make the coder's output depend
// on every bit.
struct DriftingPrediction {
  int p = 2048;
  int next(int bit) {
    // Moves a sixteenth of the way to 4096 or 0: from 2048 a one gives 2176 and a zero 1920. A
    // negative shift rounds down, so a run of zeros would reach 0 without the clamp below.
    p += ((bit << 12) - p) >> 4;
    p = p < 1 ? 1 : (p > 4095 ? 4095 : p);
    return p;
  }
};
using Coder = BasicArithmeticCoder<DriftingPrediction>;

// The decoder of the format without trailers reads exactly three bytes past
// the flush byte, so with the trailer behind it, it sees 0xFF bytes as before
// and decodes the same; its file position then tells where the stream ended.
TEST(TrailerInvisibility, DecoderReadsOnlyPaddingAndDecodesTheSame) {
  for (size_t n : {0, 1, 1000}) {
    Bytes input(n);
    for (size_t i = 0; i < n; ++i) input[i] = static_cast<uint8_t>((i * i) >> 3);
    std::FILE* f = std::tmpfile();
    {
      DriftingPrediction prediction;
      Coder encoder(prediction, CoderMode::compress, f, 1);
      for (uint8_t c : input) encoder.encode_byte(c);
      encoder.flush();
    }
    const long stream_end = std::ftell(f);
    Trailer t;
    t.files.push_back({XXH3_64bits(input.data(), n), n, static_cast<uint64_t>(stream_end), 0, 0, 0644, 0});
    const Bytes trailer = serialize_trailer(t, static_cast<uint64_t>(stream_end));
    std::fwrite(trailer.data(), 1, trailer.size(), f);
    // The pass with the trailer has to come first, as cutting it off is final. Its rewind also
    // writes out the buffered trailer, which could otherwise land in the file after the cut.
    for (bool cut : {false, true}) {
      if (cut) {
        ASSERT_EQ(ftruncate(fileno(f), stream_end), 0);
      }
      std::rewind(f);
      // The decoder needs a prediction of its own that starts at 2048 as the encoder's did; one
      // already moved by encoding would decode other bits.
      DriftingPrediction prediction;
      Coder decoder(prediction, CoderMode::decompress, f, 1);
      Bytes decoded;
      for (size_t i = 0; i < n; ++i) decoded.push_back(static_cast<uint8_t>(decoder.decode_byte()));
      EXPECT_EQ(decoded, input) << n << (cut ? " without trailer" : " with trailer");
      if (!cut) {
        EXPECT_EQ(std::ftell(f), stream_end + 3) << n;
      }
    }
    std::fclose(f);
  }
}

}  // namespace
}  // namespace tolvu
