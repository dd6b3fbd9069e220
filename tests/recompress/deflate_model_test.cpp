#include "recompress/deflate_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recompress/bit_writer.h"
#include "recompress/deflate_fixtures.h"
#include "recompress/deflate_tables.h"
#include "recompress/deflate_writer.h"
#include "recompress/inflate_parser.h"
#include "recompress/recipe_format.h"

namespace tolvu::recompress {
namespace {

using testing::Bytes;
using testing::fixture_data;
using testing::fixture_stream;

struct FixtureCase {
  const char* name;
  // Zlib-like producers must be imitated exactly, trees included (so a
  // one-block stream's recipe is some 20 bytes); the others are bounded by
  // what the fixtures showed when this was written, with some room.
  size_t max_corrections;
  size_t max_recipe_bytes = 24;
};

class DeflateFixtureRoundTrip : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DeflateFixtureRoundTrip, TakesApartAndPutsBackExactly) {
  const FixtureCase& fixture = GetParam();
  const Bytes stream = fixture_stream(fixture.name);
  ASSERT_FALSE(stream.empty());
  const std::optional<TakenApart> parts = take_apart(stream);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->stream_bytes, stream.size());
  EXPECT_EQ(parts->raw, fixture_data(fixture.name));
  EXPECT_LE(parts->corrections, fixture.max_corrections);
  EXPECT_LE(parts->recipe.size(), fixture.max_recipe_bytes);
  Bytes rebuilt = {0xAA};  // put_together appends
  ASSERT_TRUE(put_together(parts->raw, parts->recipe, rebuilt, stream.size()));
  EXPECT_EQ(Bytes(rebuilt.begin() + 1, rebuilt.end()), stream);
  // One byte less room than the stream needs is too little.
  Bytes short_of_room;
  EXPECT_FALSE(put_together(parts->raw, parts->recipe, short_of_room, stream.size() - 1));
  EXPECT_LE(short_of_room.size(), stream.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Producers, DeflateFixtureRoundTrip,
    ::testing::Values(
        FixtureCase{"text-zlib-0.deflate", 0}, FixtureCase{"text-zlib-1.deflate", 0},
        FixtureCase{"text-zlib-2.deflate", 0}, FixtureCase{"text-zlib-3.deflate", 0},
        FixtureCase{"text-zlib-4.deflate", 0}, FixtureCase{"text-zlib-5.deflate", 0},
        FixtureCase{"text-zlib-6.deflate", 0}, FixtureCase{"text-zlib-7.deflate", 0},
        FixtureCase{"text-zlib-8.deflate", 0}, FixtureCase{"text-zlib-9.deflate", 0},
        FixtureCase{"binary-zlib-1.deflate", 0}, FixtureCase{"binary-zlib-6.deflate", 0},
        FixtureCase{"binary-zlib-9.deflate", 0}, FixtureCase{"text-zlib-6-mem1.deflate", 0, 100},
        FixtureCase{"text-zlib-6-mem9.deflate", 0}, FixtureCase{"text-zlib-6-w9.deflate", 0},
        FixtureCase{"text-zlib-6-w10.deflate", 0}, FixtureCase{"text-zlib-6-w12.deflate", 0},
        FixtureCase{"text-zlib-6-filtered.deflate", 0}, FixtureCase{"text-zlib-6-huffman.deflate", 0},
        FixtureCase{"text-zlib-6-rle.deflate", 0}, FixtureCase{"text-zlib-6-fixed.deflate", 0},
        // A flush cuts the matches before it short (one correction each); after a
        // full flush nothing reaches back, and the predictor forgets too.
        FixtureCase{"text-zlib-6-sync-flush.deflate", 2, 60}, FixtureCase{"text-zlib-6-full-flush.deflate", 2, 60},
        FixtureCase{"text-gzip-1.gz", 0}, FixtureCase{"text-gzip-4.gz", 0}, FixtureCase{"text-gzip-5.gz", 0},
        FixtureCase{"text-gzip-6.gz", 0}, FixtureCase{"text-gzip-7.gz", 0}, FixtureCase{"text-gzip-8.gz", 0},
        FixtureCase{"text-gzip-9.gz", 0}, FixtureCase{"binary-gzip-1.gz", 0}, FixtureCase{"binary-gzip-6.gz", 0},
        FixtureCase{"binary-gzip-9.gz", 0}, FixtureCase{"text-pigz-6.gz", 0}, FixtureCase{"binary-pigz-6.gz", 0},
        FixtureCase{"text-7zz-9.gz", 700, 2300}, FixtureCase{"binary-7zz-9.gz", 100, 400},
        FixtureCase{"text-zopfli.gz", 600, 1900}, FixtureCase{"binary-zopfli.gz", 100, 460},
        FixtureCase{"text-libdeflate-1.gz", 800, 2100}, FixtureCase{"text-libdeflate-6.gz", 600, 1200},
        FixtureCase{"text-libdeflate-12.gz", 700, 2300}, FixtureCase{"binary-libdeflate-1.gz", 300, 1300},
        FixtureCase{"binary-libdeflate-6.gz", 60, 320}, FixtureCase{"binary-libdeflate-12.gz", 100, 420}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == '-' || c == '.') c = '_';
      }
      return name;
    });

TEST(DeflateModel, StreamEndsBeforeTheData) {
  Bytes data = fixture_stream("text-zlib-6.deflate");
  const size_t stream_size = data.size();
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<uint8_t>(i * 37));
  const std::optional<TakenApart> parts = take_apart(data);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->stream_bytes, stream_size);
  Bytes rebuilt;
  ASSERT_TRUE(put_together(parts->raw, parts->recipe, rebuilt, SIZE_MAX));
  EXPECT_EQ(rebuilt, Bytes(data.begin(), data.begin() + static_cast<long>(stream_size)));
}

// Streams written by hand, bit by bit, for what no producer above writes.
struct HandStream {
  const char* name;
  Bytes bytes;
  bool valid;
};

class DeflateHandStreams : public ::testing::TestWithParam<HandStream> {};

TEST_P(DeflateHandStreams, RoundTripOrRefusal) {
  const HandStream& hand = GetParam();
  const std::optional<TakenApart> parts = take_apart(hand.bytes);
  ASSERT_EQ(parts.has_value(), hand.valid);
  if (!parts) return;
  Bytes rebuilt;
  ASSERT_TRUE(put_together(parts->raw, parts->recipe, rebuilt, SIZE_MAX));
  EXPECT_EQ(rebuilt, Bytes(hand.bytes.begin(), hand.bytes.begin() + static_cast<long>(parts->stream_bytes)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeflateHandStreams,
    ::testing::Values(
        // Final stored block, empty.
        HandStream{"empty_stored", {0x01, 0x00, 0x00, 0xFF, 0xFF}, true},
        // The same with the padding bits before LEN set (inflaters ignore them).
        HandStream{"stored_padding_set", {0xF9, 0x00, 0x00, 0xFF, 0xFF}, true},
        // NLEN not the complement of LEN.
        HandStream{"stored_bad_nlen", {0x01, 0x01, 0x00, 0xFF, 0xFF, 0x41}, false},
        // Stored, not final, then nothing.
        HandStream{"no_final_block", {0x00, 0x00, 0x00, 0xFF, 0xFF}, false},
        // Fixed block: 'a' (0x91 after reversal) and end of block, then a final empty fixed block.
        HandStream{"fixed_then_fixed", {0x4A, 0x04, 0x0C, 0x00}, true},
        // Fixed, final, end of block only, the last byte's padding bits set.
        HandStream{"fixed_end_padding", {0x03, 0xFC}, true},
        // BTYPE 3.
        HandStream{"reserved_block_type", {0x07, 0x00}, false},
        // Fixed block, a match at distance 1 with nothing before it.
        HandStream{"distance_beyond_data", {0x03, 0x02, 0x00}, false},
        // Dynamic header whose code-length code over-subscribes (all 19 lengths 1).
        HandStream{"oversubscribed_code", {0x05, 0xE0, 0x93, 0x24, 0x49, 0x92, 0x24, 0x49, 0x92, 0x00}, false},
        HandStream{"empty", {}, false}),
    [](const ::testing::TestParamInfo<HandStream>& info) { return std::string(info.param.name); });

// Fixed block writer for hand-made streams of many tokens.
Bytes fixed_stream(const std::vector<Token>& tokens, const Bytes& literals) {
  Bytes out;
  BitWriter bits(out, SIZE_MAX);
  DeflateWriter writer(bits);
  Block block;
  block.final = true;
  block.type = BlockType::fixed;
  writer.begin_compressed(block);
  size_t next_literal = 0;
  for (const Token& token : tokens) writer.token(token, token.length == 0 ? literals[next_literal++] : 0);
  writer.end_compressed();
  writer.finish(0);
  return out;
}

TEST(DeflateModel, LengthWithTheLongerCodeIsRefused) {
  // Fixed block: 'x', then length 258 at distance 1 written as code 284 with
  // extra 31. It inflates, but no canonical writer gives it back (258 is
  // code 285), so it is refused rather than rebuilt wrongly.
  EXPECT_FALSE(take_apart(Bytes{0xAB, 0x18, 0xF9, 0x00, 0x00}));
  const std::optional<TakenApart> parts = take_apart(Bytes{0xAB, 0x18, 0x05, 0x00});
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->raw, Bytes(259, 'x'));
}

TEST(DeflateModel, InflateBombRefusedWithinLimits) {
  // About 1 GB of zeros in 6.5 MB: a literal then matches of 258 at distance 1.
  std::vector<Token> tokens = {Token{}};
  tokens.resize(1 + (size_t{1} << 30) / 258, Token{258, 1});
  const Bytes bomb = fixed_stream(tokens, {0});
  EXPECT_FALSE(take_apart(bomb));
  DeflateLimits generous;
  generous.max_expansion = 1000;
  generous.max_raw_bytes = size_t{1} << 24;
  EXPECT_FALSE(take_apart(bomb, generous));
  // A small one of the same kind is fine.
  tokens.resize(1 + 1000);
  const Bytes small = fixed_stream(tokens, {0});
  const std::optional<TakenApart> parts = take_apart(small);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->raw.size(), 1u + 258u * 1000u);
}

TEST(DeflateModel, EveryCutStreamIsRefused) {
  const Bytes stream = fixture_stream("binary-zlib-6.deflate");
  for (size_t size = 0; size < stream.size(); size += 7) {
    EXPECT_FALSE(take_apart({stream.data(), size})) << size;
  }
}

TEST(DeflateModel, FlippedBitsRoundTripOrAreRefused) {
  for (const char* name : {"text-zlib-6.deflate", "binary-libdeflate-6.gz", "text-zlib-0.deflate"}) {
    const Bytes stream = fixture_stream(name);
    std::mt19937 random(12345);
    for (int trial = 0; trial < 30; ++trial) {
      Bytes damaged = stream;
      damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      const std::optional<TakenApart> parts = take_apart(damaged);
      if (!parts) continue;
      Bytes rebuilt;
      ASSERT_TRUE(put_together(parts->raw, parts->recipe, rebuilt, parts->stream_bytes)) << name;
      EXPECT_EQ(rebuilt, Bytes(damaged.begin(), damaged.begin() + static_cast<long>(parts->stream_bytes)));
    }
  }
}

TEST(DeflateModel, DamagedRecipesAreRefusedOrBounded) {
  for (const char* name : {"text-zlib-6.deflate", "text-zopfli.gz", "text-zlib-6-mem1.deflate", "text-zlib-0.deflate",
                           "binary-zlib-1.deflate"}) {
    const Bytes stream = fixture_stream(name);
    const std::optional<TakenApart> parts = take_apart(stream);
    ASSERT_TRUE(parts) << name;
    std::mt19937 random(99);
    for (int trial = 0; trial < 300; ++trial) {
      Bytes recipe = parts->recipe;
      Bytes raw = parts->raw;
      switch (trial % 4) {
        case 0: recipe[random() % recipe.size()] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: recipe.resize(random() % recipe.size()); break;
        case 2: recipe[random() % recipe.size()] = static_cast<uint8_t>(random()); break;
        default: raw.resize(random() % (raw.size() + 1)); break;
      }
      const size_t room = stream.size() + 16;
      Bytes out = {1, 2, 3};
      const bool ok = put_together(raw, recipe, out, room);
      EXPECT_LE(out.size(), 3 + room);
      EXPECT_TRUE(out[0] == 1 && out[1] == 2 && out[2] == 3);
      if (ok && raw == parts->raw && recipe == parts->recipe) {
        EXPECT_EQ(Bytes(out.begin() + 3, out.end()), stream);
      }
    }
  }
}

TEST(DeflateModel, RecipeOfAZlibStreamIsSmall) {
  // Level 6 text of 12000 bytes, one block: tokens and tree as predicted,
  // so the recipe is the parameters and the block's token count.
  const std::optional<TakenApart> parts = take_apart(fixture_stream("text-zlib-6.deflate"));
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->corrections, 0u);
  EXPECT_LT(parts->recipe.size(), 24u);
}

// A recipe may ask for any parameters a trial picks (level 9's chain of
// 4,096 with 8 hash bits), over any data: on a two-letter alphabet that
// was some 440 steps a byte, and more with more data. put_together stops
// within the steps take_apart would have allowed the stream, and
// take_apart refuses what would need more.
TEST(DeflateModel, RebuildingCostsNoMoreStepsThanTakingApartAllowed) {
  std::mt19937 random(38);
  Bytes raw(64 << 10);
  for (uint8_t& byte : raw) byte = static_cast<uint8_t>('0' + (random() & 1));
  RecipeHead head;
  head.params = level_params(9);
  head.params.hash_bits = 8;
  Block block;
  block.final = true;
  block.type = BlockType::fixed;
  block.token_count = raw.size();
  head.blocks = {block};
  Bytes recipe;
  RecipeWriter out(recipe);
  write_head(out, head);
  for (const size_t stream_bytes : {size_t{8192}, size_t{10000}}) {
    Bytes rebuilt;
    uint64_t steps = 0;
    EXPECT_FALSE(put_together(raw, recipe, rebuilt, stream_bytes, &steps));
    EXPECT_GT(steps, step_limit(stream_bytes));
    // Checked at each token: one token's two searches past the limit at most.
    EXPECT_LE(steps, step_limit(stream_bytes) + 2 * 4096 + 2);
  }
  // Streams the trial takes rebuild well within their limit.
  for (const char* name : {"text-zlib-9.deflate", "binary-zlib-9.deflate", "text-zlib-6-mem1.deflate"}) {
    SCOPED_TRACE(name);
    const Bytes stream = fixture_stream(name);
    const std::optional<TakenApart> parts = take_apart(stream);
    ASSERT_TRUE(parts);
    Bytes rebuilt;
    uint64_t steps = 0;
    ASSERT_TRUE(put_together(parts->raw, parts->recipe, rebuilt, stream.size(), &steps));
    EXPECT_LT(steps, 64 * stream.size());
  }
}

// The bookkeeping of a stream is bounded by its data: a literal takes no
// room of its own, so one-bit literals (16 MB of gzip once kept 1.7 GB:
// 12 bytes a byte) cost next to nothing beside the data, and no token
// list holds more than two bytes a byte of data (a literal and a match of
// 3, over and over, is the worst), four with what its growth reserves.
Bytes one_bit_literals(size_t count) {
  Bytes out;
  BitWriter bits(out, SIZE_MAX);
  bits.bits(1, 1);   // final
  bits.bits(2, 2);   // dynamic
  bits.bits(0, 5);   // 257 literal/length codes
  bits.bits(0, 5);   // one distance code
  bits.bits(14, 4);  // 18 code length code lengths
  // In the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 and 0
  // two bits, 1 one bit; so 1 is code 0, 0 is 10 and 18 is 11.
  for (const unsigned length : {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) bits.bits(length, 3);
  const auto code = [&](unsigned value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bits.bit((value >> i) & 1);
  };
  code(3, 2), bits.bits(97 - 11, 7);   // 97 zeros
  code(0, 1);                          // 'a': 1 bit
  code(3, 2), bits.bits(138 - 11, 7);  // 138 zeros
  code(3, 2), bits.bits(20 - 11, 7);   // 20 zeros
  code(0, 1);                          // end of block: 1 bit
  code(0, 1);                          // the one distance code
  for (size_t i = 0; i < count; ++i) bits.bit(0);
  bits.bit(1);
  bits.to_byte_boundary();
  return out;
}

TEST(DeflateModel, BookkeepingIsBoundedByTheData) {
  Bytes worst;  // 'x' then 'y' and a match of 3 at distance 2, over and over
  {
    BitWriter bits(worst, SIZE_MAX);
    DeflateWriter writer(bits);
    Block block;
    block.final = true;
    block.type = BlockType::fixed;
    writer.begin_compressed(block);
    writer.token(Token{}, 'x');
    for (int i = 0; i < 20000; ++i) {
      writer.token(Token{}, 'y');
      writer.token(Token{3, 2}, 0);
    }
    writer.end_compressed();
    writer.finish(0);
  }
  const struct {
    const char* name;
    Bytes stream;
    size_t most_bytes_per_kilobyte;  // of tokens, per KB of data
  } rows[] = {{"one-bit literals", one_bit_literals(1 << 20), 1}, {"literal and match", worst, 4096}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<DeflateStream> stream = parse_deflate(row.stream, {size_t{1} << 28, 64});
    ASSERT_TRUE(stream);
    EXPECT_LE(stream->tokens.memory_bytes(), row.most_bytes_per_kilobyte * (stream->raw.size() / 1024 + 1));
    const std::optional<TakenApart> parts = take_apart(row.stream);
    ASSERT_TRUE(parts);
    Bytes rebuilt;
    ASSERT_TRUE(put_together(parts->raw, parts->recipe, rebuilt, row.stream.size()));
    EXPECT_EQ(rebuilt, row.stream);
  }
}

}  // namespace
}  // namespace tolvu::recompress

namespace tolvu::recompress {
namespace {

// Fixed blocks of the pairs 'y' and a match of 3 at distance 2, each pair
// two entries of a block's list, after one 'x'.
Bytes blocks_of_pairs(const std::vector<int>& pairs_per_block) {
  Bytes out;
  BitWriter bits(out, SIZE_MAX);
  DeflateWriter writer(bits);
  for (size_t b = 0; b < pairs_per_block.size(); ++b) {
    Block block;
    block.final = b + 1 == pairs_per_block.size();
    block.type = BlockType::fixed;
    writer.begin_compressed(block);
    if (b == 0) writer.token(Token{}, 'x');
    for (int i = 0; i < pairs_per_block[b]; ++i) {
      writer.token(Token{}, 'y');
      writer.token(Token{3, 2}, 0);
    }
    writer.end_compressed();
  }
  writer.finish(0);
  return out;
}

TEST(DeflateModel, TokensAreHeldOneBlockAtATime) {
  // 20 blocks of 2,000 entries hold 40,000 in all, but one block's at a
  // time: the cap of 2,100 refuses only the stream with a block over it.
  DeflateLimits limits;
  limits.max_token_entries = 2100;
  const Bytes many = blocks_of_pairs(std::vector<int>(20, 1000));
  const std::optional<TakenApart> parts = take_apart(many, limits);
  ASSERT_TRUE(parts);
  Bytes rebuilt;
  ASSERT_TRUE(put_together(parts->raw, parts->recipe, rebuilt, many.size()));
  EXPECT_EQ(rebuilt, many);
  ParseReport report;
  EXPECT_FALSE(take_apart(blocks_of_pairs({1000, 1100, 1000}), limits, &report));
  EXPECT_TRUE(report.over_limit);
}

}  // namespace
}  // namespace tolvu::recompress
