// The preamble as written and parsed, and the keys it and a passphrase give:
// a wrong passphrase is told apart from a damaged or crafted preamble.
#include "crypto/seal_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "crypto/sealed_file.h"
#include "crypto/sealed_fixture.h"

namespace tolvu::crypto::testing {
namespace {

TEST(SealKeys, OnlyTheRightPassphraseOpens) {
  NewArchive archive = new_archive();
  std::array<uint8_t, kPreambleBytes> bytes = encode_preamble(archive.preamble);
  Preamble parsed;
  ASSERT_EQ(parse_preamble(bytes, parsed), PreambleStatus::ok);
  EXPECT_EQ(parsed.salt, archive.preamble.salt);
  EXPECT_EQ(parsed.identity, archive.preamble.identity);
  SealKeys keys;
  ASSERT_EQ(derive_keys(as_bytes(kPassphrase), parsed, keys), KeyStatus::ok);
  EXPECT_EQ(keys.identity, archive.keys.identity);
  EXPECT_EQ(std::memcmp(keys.data_key.data(), archive.keys.data_key.data(), kKeyBytes), 0);
  for (std::string_view wrong : {"", "correct horse battery stapl", "correct horse battery staple "}) {
    SealKeys none;
    EXPECT_EQ(derive_keys(as_bytes(wrong), parsed, none), KeyStatus::wrong_passphrase) << wrong;
    EXPECT_FALSE(none.data_key.allocated());
  }
  // Two archives of one passphrase share no key.
  const NewArchive other = new_archive();
  EXPECT_NE(std::memcmp(other.keys.data_key.data(), archive.keys.data_key.data(), kKeyBytes), 0);
  EXPECT_NE(other.preamble.identity, archive.preamble.identity);
}

TEST(SealKeys, DefaultsAreInBounds) {
  EXPECT_TRUE(parameters_in_bounds(default_seal_parameters()));
  EXPECT_TRUE(parameters_in_bounds(kTestParameters));
}

// What parse_preamble makes of bytes that are not a good preamble; the
// parameter cases are checksummed as a writer would, so only the bounds
// stop them.
TEST(SealKeys, RefusesPreamblesOutOfTheWay) {
  const Preamble good = make_preamble(kTestParameters);
  const auto with = [&](const std::function<void(Preamble&)>& change) {
    Preamble preamble = good;
    change(preamble);
    const auto bytes = encode_preamble(preamble);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string plain = with([](Preamble&) {});
  std::string damaged = plain;
  damaged[40] ^= 4;
  std::string later = plain;
  later[kSealedMagic.size()] = 2;
  const struct {
    const char* name;
    std::string bytes;
    PreambleStatus status;
  } cases[] = {
      {"a plain archive", "tolvu -1 ...\n", PreambleStatus::not_sealed},
      {"empty", "", PreambleStatus::cut},
      {"the magic alone", std::string(kSealedMagic), PreambleStatus::cut},
      {"one byte short", plain.substr(0, kPreambleBytes - 1), PreambleStatus::cut},
      {"a byte changed", damaged, PreambleStatus::damaged},
      {"a later version", later, PreambleStatus::unsupported},
      {"opslimit over 64", with([](Preamble& p) { p.parameters.opslimit = 65; }), PreambleStatus::damaged},
      {"opslimit 0", with([](Preamble& p) { p.parameters.opslimit = 0; }), PreambleStatus::damaged},
      {"memlimit over 4 GiB", with([](Preamble& p) { p.parameters.memlimit = (uint64_t{4} << 30) + 1; }),
       PreambleStatus::damaged},
      {"memlimit under libsodium's least",
       with([](Preamble& p) { p.parameters.memlimit = crypto_pwhash_argon2id_MEMLIMIT_MIN - 1; }),
       PreambleStatus::damaged},
      {"the most allowed", with([](Preamble& p) {
         p.parameters = {64, uint64_t{4} << 30};
       }),
       PreambleStatus::ok},
  };
  for (const auto& c : cases) {
    Preamble parsed;
    EXPECT_EQ(parse_preamble(as_bytes(c.bytes), parsed), c.status) << c.name;
  }
  // Out of bounds stays refused by derive_keys as well, whoever parsed it.
  Preamble crafted = good;
  crafted.parameters.memlimit = uint64_t{1} << 40;
  SealKeys keys;
  EXPECT_EQ(derive_keys(as_bytes(kPassphrase), crafted, keys), KeyStatus::damaged);
}

// A new file made and opened again as the archive layer would: told from a
// plain archive by its first bytes, its preamble read, its keys the same.
TEST(SealedFile, MakesAndOpensAPreamble) {
  TempFile temp;
  ASSERT_EQ(::pwrite(temp.fd(), "tolvu -1\r\n", 10, 0), 10);
  SealKeys made;
  int error = 0;
  ASSERT_EQ(create_sealed_file(temp.fd(), as_bytes(kPassphrase), kTestParameters, made, error), KeyStatus::ok);
  const std::string bytes = bytes_of(temp);
  ASSERT_EQ(bytes.size(), kPreambleBytes);
  EXPECT_TRUE(looks_sealed(as_bytes(bytes)));
  EXPECT_TRUE(looks_sealed(as_bytes("tolvu se")));
  EXPECT_FALSE(looks_sealed(as_bytes("tolvu -4\r\n")));
  EXPECT_FALSE(looks_sealed({}));
  Preamble preamble;
  ASSERT_EQ(read_preamble(temp.fd(), preamble, error), PreambleStatus::ok);
  SealKeys opened;
  ASSERT_EQ(derive_keys(as_bytes(kPassphrase), preamble, opened), KeyStatus::ok);
  EXPECT_EQ(std::memcmp(opened.data_key.data(), made.data_key.data(), kKeyBytes), 0);
  EXPECT_EQ(create_sealed_file(temp.fd(), as_bytes(kPassphrase), {1, 1024}, made, error), KeyStatus::damaged);
  EXPECT_EQ(read_preamble(-1, preamble, error), PreambleStatus::io_error);
  EXPECT_EQ(error, EBADF);
}

}  // namespace
}  // namespace tolvu::crypto::testing
