// Sealed parts written by SealedWriter and read back by SealedReader: round
// trips over chunk and part boundaries, random access, the FILE* streams
// over both, and every kind of tampering refused.
#include "crypto/sealed_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <numeric>
#include <thread>

#include "crypto/sealed_fixture.h"
#include "crypto/sealed_writer.h"
#include "support/pseudo_random.h"

namespace tolvu::crypto::testing {
namespace {

using test_support::pseudo_random_bytes;

std::vector<std::string> parts_of(const std::vector<size_t>& sizes) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < sizes.size(); ++i)
    parts.push_back(pseudo_random_bytes(static_cast<uint32_t>(i + 1), sizes[i]));
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  return std::accumulate(parts.begin(), parts.end(), std::string());
}

// The file bytes of the parts: the preamble, then per part its header and a
// tag per 64 KiB chunk (one chunk at least).
uint64_t expected_file_size(const std::vector<size_t>& sizes) {
  uint64_t size = kPreambleBytes;
  for (size_t part : sizes) size += kPartHeaderBytes + part + kTagBytes * (part == 0 ? 1 : (part + 65535) / 65536);
  return size;
}

TEST(SealedReader, GivesBackWhatWasSealed) {
  const std::vector<size_t> cases[] = {
      {0}, {1}, {65535}, {65536}, {65537}, {300000}, {0, 0}, {65536, 65537, 1}, {100000, 0, 200000},
  };
  const NewArchive archive = new_archive();
  for (const auto& sizes : cases) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    const auto parts = parts_of(sizes);
    const std::string sealed = seal(archive, parts);
    EXPECT_EQ(sealed.size(), expected_file_size(sizes));
    const Unsealed unsealed = unseal(sealed, archive.keys);
    EXPECT_EQ(unsealed.status, ReadStatus::ok);
    EXPECT_EQ(unsealed.parts, sizes.size());
    EXPECT_EQ(unsealed.read_status, ReadStatus::ok);
    EXPECT_TRUE(unsealed.plain == joined(parts));
  }
}

// The worked example of doc/format.md, opened with libsodium by hand from
// the layout alone: a second part's chunk carries the first's last tag.
TEST(SealedReader, LaysOutPartsAsTheFormatSays) {
  const NewArchive archive = new_archive();
  const std::string sealed = seal(archive, {"hello", "world!"});
  ASSERT_EQ(sealed.size(), 156u + 48 + 6 + 16);
  const auto u8 = [&](size_t at) { return reinterpret_cast<const uint8_t*>(sealed.data()) + at; };
  EXPECT_EQ(sealed.substr(87, 8), std::string("Tvp\x01\0\0\0\0", 8));
  EXPECT_EQ(sealed.substr(103, 8), std::string("\x05\0\0\0\0\0\0\0", 8));
  const auto open = [&](size_t header, const std::string& associated, size_t length) {
    std::string nonce = sealed.substr(header + 24, 16) + std::string(8, '\0');
    std::string plain(length, '\0');
    unsigned long long opened = 0;
    const int status = crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<uint8_t*>(plain.data()), &opened,
                                                                  nullptr, u8(header + 48), length + 16,
                                                                  reinterpret_cast<const uint8_t*>(associated.data()),
                                                                  associated.size(),
                                                                  reinterpret_cast<const uint8_t*>(nonce.data()),
                                                                  archive.keys.data_key.data());
    return status == 0 ? plain : std::string("refused");
  };
  const std::string identity(reinterpret_cast<const char*>(archive.preamble.identity.data()), 16);
  const std::string zeros(8, '\0');
  EXPECT_EQ(open(87, identity + std::string(4, '\0') + zeros + std::string(16, '\0') + zeros + "\x01", 5), "hello");
  EXPECT_EQ(open(156,
                 identity + std::string("\x01\0\0\0", 4) + std::string("\x05\0\0\0\0\0\0\0", 8) +
                     sealed.substr(140, 16) + zeros + "\x01",
                 6),
            "world!");
}

// A part appended later, where the reader says it goes, reads with the rest.
TEST(SealedReader, TakesAPartAppendedAfterOpening) {
  const NewArchive archive = new_archive();
  const auto parts = parts_of({70000, 3});
  const auto temp = file_holding(seal(archive, {parts[0]}));
  SealedReader before;
  ASSERT_EQ(before.open(temp->fd(), archive.keys), ReadStatus::ok);
  SealedWriter writer(temp->fd(), archive.keys, before.append_position());
  ASSERT_EQ(writer.write(as_bytes(parts[1])), SealStatus::ok);
  ASSERT_EQ(writer.finish(), SealStatus::ok);
  EXPECT_EQ(unseal(bytes_of(*temp), archive.keys).plain, joined(parts));
}

TEST(SealedReader, ReadsAnyRangeAlone) {
  const NewArchive archive = new_archive();
  const auto parts = parts_of({70000, 140000, 0, 5});
  const std::string plain = joined(parts);
  const auto temp = file_holding(seal(archive, parts));
  SealedReader reader;
  ASSERT_EQ(reader.open(temp->fd(), archive.keys), ReadStatus::ok);
  ASSERT_EQ(reader.plain_size(), plain.size());
  const struct {
    uint64_t offset;
    size_t length;
  } cases[] = {
      {0, 1},
      {65530, 20},  // across the first chunk boundary
      {69990, 20},  // across the first part boundary
      {70000 + 65536, 1},
      {70000 + 131072, 10},  // the second part's chunks
      {209995, 5},           // the last part, after an empty one
      {0, plain.size()},
      {plain.size(), 0},
  };
  ChunkCache cache;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string got(c.length, '\0');
    EXPECT_EQ(reader.read(c.offset, {reinterpret_cast<uint8_t*>(got.data()), got.size()}, cache), ReadStatus::ok);
    EXPECT_TRUE(got == plain.substr(c.offset, c.length));
  }
  uint8_t past[2] = {1, 1};
  EXPECT_EQ(reader.read(plain.size() - 1, past), ReadStatus::out_of_range);
  EXPECT_EQ(past[0], 0);  // nothing handed out
}

// Threads reading at once, each with its own cache, see what one would.
TEST(SealedReader, ServesThreadsAtOnce) {
  const NewArchive archive = new_archive();
  const auto parts = parts_of({200000, 100000});
  const std::string plain = joined(parts);
  const auto temp = file_holding(seal(archive, parts));
  SealedReader reader;
  ASSERT_EQ(reader.open(temp->fd(), archive.keys), ReadStatus::ok);
  std::string got[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      ChunkCache cache;
      got[t].assign(plain.size(), '\0');
      // In 1,000-byte steps from opposite ends.
      for (size_t step = 0; step * 1000 < plain.size(); ++step) {
        const size_t at = t == 0 ? step * 1000 : (plain.size() - 1) / 1000 * 1000 - step * 1000;
        const size_t length = std::min<size_t>(1000, plain.size() - at);
        reader.read(at, {reinterpret_cast<uint8_t*>(got[t].data()) + at, length}, cache);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(got[0] == plain);
  EXPECT_TRUE(got[1] == plain);
}

TEST(SealedStreams, WriteAndReadThroughFiles) {
  const NewArchive archive = new_archive();
  TempFile temp;
  const auto preamble = encode_preamble(archive.preamble);
  ASSERT_EQ(::pwrite(temp.fd(), preamble.data(), preamble.size(), 0), static_cast<ssize_t>(preamble.size()));
  const std::string first = pseudo_random_bytes(7, 100000);
  SealOutcome outcome;
  std::FILE* sealing = open_sealing_stream(temp.fd(), archive.keys, PartPosition{}, &outcome);
  ASSERT_NE(sealing, nullptr);
  EXPECT_EQ(std::fwrite(first.data(), 1, first.size(), sealing), first.size());
  EXPECT_EQ(ftello(sealing), 100000);
  EXPECT_EQ(std::fclose(sealing), 0);
  ASSERT_EQ(outcome.status, SealStatus::ok);
  // The second part's positions go on from the first's.
  sealing = open_sealing_stream(temp.fd(), archive.keys, outcome.next_position, &outcome);
  ASSERT_NE(sealing, nullptr);
  EXPECT_EQ(ftello(sealing), 100000);
  EXPECT_GE(std::fputs("tail", sealing), 0);
  EXPECT_EQ(ftello(sealing), 100004);
  EXPECT_NE(fseeko(sealing, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fclose(sealing), 0);
  EXPECT_EQ(outcome.status, SealStatus::ok);
  const std::string plain = first + "tail";

  SealedReader reader;
  ASSERT_EQ(reader.open(temp.fd(), archive.keys), ReadStatus::ok);
  EXPECT_EQ(reader.parts().size(), 2u);
  // A range across the parts, from 0 at its start, sought within.
  std::FILE* range = open_plain_range(reader, 65000, 35002);
  ASSERT_NE(range, nullptr);
  std::string got(40000, '\0');
  EXPECT_EQ(std::fread(got.data(), 1, got.size(), range), 35002u);
  EXPECT_TRUE(got.substr(0, 35002) == plain.substr(65000, 35002));
  EXPECT_EQ(fseeko(range, -4, SEEK_END), 0);
  EXPECT_EQ(ftello(range), 34998);
  char last[4];
  EXPECT_EQ(std::fread(last, 1, 4, range), 4u);
  EXPECT_EQ(std::string(last, 4), plain.substr(99998, 4));
  EXPECT_EQ(std::fclose(range), 0);
  EXPECT_EQ(open_plain_range(reader, 1, plain.size()), nullptr);
}

// An append that never finished reads as cut; the parts before it still
// read, and the next append goes over it.
TEST(SealedReader, TakesAnUnfinishedPartAsCut) {
  const NewArchive archive = new_archive();
  const auto parts = parts_of({1000, 200000});
  const auto temp = file_holding(seal(archive, {parts[0]}));
  SealedReader reader;
  ASSERT_EQ(reader.open(temp->fd(), archive.keys), ReadStatus::ok);
  {
    SealedWriter unfinished(temp->fd(), archive.keys, reader.append_position());
    ASSERT_EQ(unfinished.write(as_bytes(parts[1])), SealStatus::ok);
  }
  const Unsealed cut = unseal(bytes_of(*temp), archive.keys);
  EXPECT_EQ(cut.status, ReadStatus::cut);
  EXPECT_EQ(cut.parts, 1u);
  EXPECT_TRUE(cut.plain == parts[0]);
  ASSERT_EQ(reader.open(temp->fd(), archive.keys), ReadStatus::cut);
  uint8_t byte = 0;
  EXPECT_EQ(reader.read(1000, {&byte, 1}), ReadStatus::cut);
  SealedWriter again(temp->fd(), archive.keys, reader.append_position());
  ASSERT_EQ(again.write(as_bytes("short")), SealStatus::ok);
  ASSERT_EQ(again.finish(), SealStatus::ok);
  const Unsealed appended = unseal(bytes_of(*temp), archive.keys);
  EXPECT_EQ(appended.status, ReadStatus::ok);
  EXPECT_TRUE(appended.plain == parts[0] + "short");
}

// A descriptor in append mode would put the header's second writing at the
// end: refused before anything is written.
TEST(SealedWriter, RefusesADescriptorInAppendMode) {
  const NewArchive archive = new_archive();
  const auto temp = file_holding(seal(archive, {}));
  ASSERT_EQ(fcntl(temp->fd(), F_SETFL, O_APPEND), 0);
  SealedWriter writer(temp->fd(), archive.keys, PartPosition{});
  EXPECT_EQ(writer.write(as_bytes("x")), SealStatus::io_error);
  EXPECT_EQ(writer.error(), EINVAL);
  EXPECT_EQ(writer.finish(), SealStatus::io_error);
  EXPECT_EQ(bytes_of(*temp).size(), kPreambleBytes);
}

// The passphrase is nowhere in what is written, nor is the plaintext.
TEST(SealedReader, FileHoldsNeitherPassphraseNorPlaintext) {
  const NewArchive archive = new_archive();
  const std::string plain = "a line of plaintext that a reader would know again";
  const std::string sealed = seal(archive, {plain + std::string(kPassphrase), plain});
  EXPECT_EQ(sealed.find(kPassphrase), std::string::npos);
  EXPECT_EQ(sealed.find(plain.substr(0, 16)), std::string::npos);
}

}  // namespace
}  // namespace tolvu::crypto::testing
