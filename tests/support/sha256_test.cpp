/*
 * Checks one-call digests against published values, then incremental hashing against the one-call
 * result.
 */
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvu::testing {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // A million bytes are exactly 15625 blocks of 64, so the padding there takes a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.digest) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Sha256, PiecewiseUpdatesMatchOneUpdate) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  Sha256 pieces;
  // Pieces grow by one byte each time, 1 + 2 + ... + 24 = 300, so they start at 0, 1, 3, 6 and so
  // on. The piece from 55 to 66 crosses the first 64-byte block boundary.
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, ++step) {
    pieces.update(std::string_view(data).substr(at, step));
  }
  EXPECT_EQ(pieces.hex_digest(), sha256_hex(data));
}

}  // namespace
}  // namespace tolvu::testing
