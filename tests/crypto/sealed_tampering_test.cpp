// A sealed file changed in any way reads as damaged or cut where it was
// changed, and never gives altered plaintext: every byte flipped in turn,
// parts moved between archives, between versions of one archive and within
// one, chunks swapped, files cut.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "crypto/sealed_fixture.h"
#include "support/pseudo_random.h"

namespace tolvu::crypto::testing {
namespace {

using test_support::pseudo_random_bytes;

// Where each part's header and each sealed chunk lie, in file and plaintext.
struct Chunk {
  size_t part;
  uint64_t file_offset;
  uint64_t file_bytes;  // tag included
  uint64_t plain_offset;
  uint64_t plain_bytes;
};
struct Layout {
  std::vector<uint64_t> headers;
  std::vector<uint64_t> part_ends;
  std::vector<Chunk> chunks;
};

Layout layout_of(const std::vector<size_t>& sizes) {
  Layout layout;
  uint64_t file = kPreambleBytes;
  uint64_t plain = 0;
  for (size_t part = 0; part < sizes.size(); ++part) {
    layout.headers.push_back(file);
    file += kPartHeaderBytes;
    const uint64_t chunks = chunk_count(sizes[part]);
    for (uint64_t i = 0; i < chunks; ++i) {
      const uint64_t bytes = chunk_plain_bytes(sizes[part], i);
      layout.chunks.push_back({part, file, bytes + kTagBytes, plain, bytes});
      file += bytes + kTagBytes;
      plain += bytes;
    }
    layout.part_ends.push_back(file);
  }
  return layout;
}

std::vector<std::string> parts_of(const std::vector<size_t>& sizes, uint32_t seed = 1) {
  std::vector<std::string> parts;
  for (size_t size : sizes) parts.push_back(pseudo_random_bytes(seed++, size));
  return parts;
}

// A header rewritten as one who knows the format would: fields changed, the
// checksum made to match.
void rewrite_header(std::string& bytes, uint64_t offset, const std::function<void(PartHeader&)>& change) {
  PartHeader header;
  ASSERT_EQ(parse_part_header(as_bytes(std::string_view(bytes).substr(offset, kPartHeaderBytes)), header),
            PartHeaderStatus::ok);
  change(header);
  const auto encoded = encode_part_header(header);
  std::memcpy(bytes.data() + offset, encoded.data(), encoded.size());
}

// Every byte of a file of two parts in three chunks flipped in turn (all of
// them, or the structure and a stride through the bulk): a changed preamble
// gives no keys, and otherwise every chunk either reads as it was sealed or
// is refused, the changed one always refused.
void flip_each_byte(bool every_byte) {
  const std::vector<size_t> sizes = {70000, 60000};
  const NewArchive archive = new_archive();
  const auto parts = parts_of(sizes);
  const std::string plain = parts[0] + parts[1];
  const std::string sealed = seal(archive, parts);
  const Layout layout = layout_of(sizes);
  ASSERT_EQ(layout.chunks.size(), 3u);
  ASSERT_EQ(layout.part_ends.back(), sealed.size());
  const auto temp = file_holding(sealed);
  size_t flips = 0;
  for (uint64_t at = 0; at < sealed.size(); ++at) {
    // The chunk or header at, and whether at is near an edge of either.
    const Chunk* hit = nullptr;
    for (const Chunk& chunk : layout.chunks) {
      if (at >= chunk.file_offset && at < chunk.file_offset + chunk.file_bytes) hit = &chunk;
    }
    const bool edge = hit == nullptr || at - hit->file_offset < 32 || hit->file_offset + hit->file_bytes - at <= 32;
    if (!every_byte && !edge && at % 61 != 0) continue;
    flips += 1;
    SCOPED_TRACE(at);
    std::string flipped = sealed;
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
    if (at < kPreambleBytes) {
      Preamble preamble;
      SealKeys keys;
      const bool parsed = parse_preamble(as_bytes(flipped), preamble) == PreambleStatus::ok;
      EXPECT_FALSE(parsed && derive_keys(as_bytes(kPassphrase), preamble, keys) == KeyStatus::ok);
      continue;
    }
    const char original = sealed[at];
    ASSERT_EQ(::pwrite(temp->fd(), &flipped[at], 1, static_cast<off_t>(at)), 1);
    SealedReader reader;
    const ReadStatus opened = reader.open(temp->fd(), archive.keys);
    if (hit == nullptr) {
      EXPECT_NE(opened, ReadStatus::ok);  // a part header
    }
    for (const Chunk& chunk : layout.chunks) {
      std::string got(chunk.plain_bytes, '\1');
      const ReadStatus status = reader.read(chunk.plain_offset, {reinterpret_cast<uint8_t*>(got.data()), got.size()});
      if (&chunk == hit ||
          (hit == nullptr && at >= layout.headers[chunk.part] && at < layout.headers[chunk.part] + kPartHeaderBytes)) {
        EXPECT_NE(status, ReadStatus::ok) << "chunk at " << chunk.file_offset;
      }
      if (status == ReadStatus::ok) {
        EXPECT_TRUE(got == plain.substr(chunk.plain_offset, chunk.plain_bytes));
      } else {
        EXPECT_EQ(got, std::string(chunk.plain_bytes, '\0'));
      }
    }
    ASSERT_EQ(::pwrite(temp->fd(), &original, 1, static_cast<off_t>(at)), 1);
  }
  EXPECT_GT(flips, every_byte ? sealed.size() - 1 : 2000u);
}

TEST(SealedTampering, RefusesEveryFlippedByteOfItsStructure) { flip_each_byte(false); }
TEST(SlowSealedTampering, RefusesEveryFlippedByte) { flip_each_byte(true); }

TEST(SealedTampering, RefusesMovedParts) {
  const std::vector<size_t> sizes = {70000, 60000};
  const Layout layout = layout_of(sizes);
  const NewArchive archive = new_archive();
  const NewArchive other = new_archive();  // the same passphrase
  const auto parts = parts_of(sizes);
  const std::string sealed = seal(archive, parts);
  // Another history of the same archive (a copy appended to otherwise): its
  // preamble and keys, another first part.
  const std::string fork = seal(archive, parts_of(sizes, 7));
  const std::string foreign = seal(other, parts_of(sizes, 7));
  const auto splice = [&](const std::string& from, size_t part) {
    std::string bytes = sealed;
    const uint64_t begin = layout.headers[part];
    bytes.replace(begin, layout.part_ends[part] - begin, from.substr(begin, layout.part_ends[part] - begin));
    return bytes;
  };
  const std::string equal_parts = seal(archive, parts_of({1000, 1000}));
  const Layout equal = layout_of({1000, 1000});
  const auto swapped_parts = [&](bool fix_headers) {
    std::string bytes = equal_parts;
    const uint64_t a = equal.headers[0], b = equal.headers[1], length = b - a;
    const std::string first = bytes.substr(a, length);
    bytes.replace(a, length, bytes.substr(b, length));
    bytes.replace(b, length, first);
    if (fix_headers) {
      rewrite_header(bytes, a, [](PartHeader& h) { h.number = 0, h.plain_start = 0; });
      rewrite_header(bytes, b, [](PartHeader& h) { h.number = 1, h.plain_start = 1000; });
    }
    return bytes;
  };
  const std::string long_part = seal(archive, parts_of({140000}));
  const Layout three = layout_of({140000});
  std::string chunks_swapped = long_part;
  chunks_swapped.replace(three.chunks[0].file_offset, kSealedChunkBytes,
                         long_part.substr(three.chunks[1].file_offset, kSealedChunkBytes));
  chunks_swapped.replace(three.chunks[1].file_offset, kSealedChunkBytes,
                         long_part.substr(three.chunks[0].file_offset, kSealedChunkBytes));
  std::string shorter = sealed;
  rewrite_header(shorter, layout.headers[1], [](PartHeader& h) { h.plain_length -= 1; });
  std::string longer = long_part;
  rewrite_header(longer, three.headers[0], [](PartHeader& h) { h.plain_length = 131072; });

  const struct {
    const char* name;
    std::string bytes;
    size_t parts_read;  // listed by the walk before it stopped
  } cases[] = {
      {"a part of another archive with the same passphrase", splice(foreign, 1), 1},
      {"the second part of another history", splice(fork, 1), 1},
      {"the first part of another history", splice(fork, 0), 1},
      {"parts in each other's places", swapped_parts(false), 0},
      {"parts in each other's places, headers made to fit", swapped_parts(true), 0},
      {"two chunks of a part swapped", chunks_swapped, 1},
      {"a part's length made shorter", shorter, 1},
      {"a part's length made a whole chunk shorter", longer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Unsealed unsealed = unseal(c.bytes, archive.keys);
    EXPECT_EQ(unsealed.parts, c.parts_read);
    EXPECT_TRUE(unsealed.status == ReadStatus::damaged || unsealed.read_status == ReadStatus::damaged);
  }
  // Whole, under another archive's keys, it is not read at all.
  const Unsealed other_keys = unseal(sealed, other.keys);
  EXPECT_EQ(other_keys.status, ReadStatus::wrong_keys);
  EXPECT_EQ(other_keys.parts, 0u);
}

// Cut at a part boundary, the file is what it was before the later parts
// were appended: the earlier parts read and nothing after them. Cut
// anywhere else, it reads as cut past the last whole part.
TEST(SealedTampering, KnowsACutFile) {
  const std::vector<size_t> sizes = {70000, 0, 60000};
  const Layout layout = layout_of(sizes);
  const NewArchive archive = new_archive();
  const auto parts = parts_of(sizes);
  const std::string sealed = seal(archive, parts);
  const uint64_t first_chunk = layout.chunks[0].file_offset;
  const struct {
    uint64_t length;
    ReadStatus status;
    size_t parts;
  } cases[] = {
      {kPreambleBytes, ReadStatus::ok, 0},
      {layout.part_ends[0], ReadStatus::ok, 1},
      {layout.part_ends[1], ReadStatus::ok, 2},
      {kPreambleBytes - 1, ReadStatus::cut, 0},
      {kPreambleBytes + 1, ReadStatus::cut, 0},                      // inside a header
      {first_chunk + 1000, ReadStatus::cut, 0},                      // inside a chunk
      {first_chunk + kSealedChunkBytes, ReadStatus::cut, 0},         // between chunks
      {layout.part_ends[0] + kPartHeaderBytes, ReadStatus::cut, 1},  // a header without its chunk
      {sealed.size() - 1, ReadStatus::cut, 2},                       // one byte of the last tag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const auto temp = file_holding(sealed.substr(0, c.length));
    SealedReader reader;
    EXPECT_EQ(reader.open(temp->fd(), archive.keys), c.status);
    ASSERT_EQ(reader.parts().size(), c.parts);
    const uint64_t size = reader.plain_size();
    std::string got(size, '\0');
    EXPECT_EQ(reader.read(0, {reinterpret_cast<uint8_t*>(got.data()), got.size()}), ReadStatus::ok);
    EXPECT_TRUE(got == (parts[0] + parts[1] + parts[2]).substr(0, size));
    uint8_t byte = 1;
    EXPECT_EQ(reader.read(size, {&byte, 1}), c.status == ReadStatus::ok ? ReadStatus::out_of_range : c.status);
    EXPECT_EQ(byte, 0);
  }
}

}  // namespace
}  // namespace tolvu::crypto::testing
