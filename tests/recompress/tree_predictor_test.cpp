#include "recompress/tree_predictor.h"

#include <gtest/gtest.h>

#include <string>

#include "recompress/deflate_fixtures.h"
#include "recompress/dynamic_header.h"
#include "recompress/inflate_parser.h"

namespace tolvu::recompress {
namespace {

// Every dynamic block of a zlib-like producer's stream has exactly the
// predicted header: mem1 gives 27 small blocks, where length limiting and
// short alphabets come up; huffman-only and rle blocks have odd counts.
TEST(TreePredictor, GivesZlibsHeaderForEveryBlock) {
  for (const char* name : {"text-zlib-6-mem1.deflate", "text-zlib-1.deflate", "text-zlib-9.deflate",
                           "binary-zlib-6.deflate", "text-zlib-6-huffman.deflate", "text-zlib-6-rle.deflate",
                           "text-gzip-6.gz", "binary-gzip-9.gz", "text-pigz-6.gz"}) {
    const std::optional<DeflateStream> stream = parse_deflate(testing::fixture_stream(name), {size_t{1} << 28, 64});
    ASSERT_TRUE(stream) << name;
    size_t position = 0;
    TokenList::Cursor next(stream->tokens);
    size_t dynamic = 0;
    for (const Block& block : stream->blocks) {
      if (block.type == BlockType::stored) {
        position += block.stored_length;
        continue;
      }
      std::vector<Token> tokens(block.token_count);
      for (Token& token : tokens) token = next.next();
      if (block.type == BlockType::dynamic) {
        std::vector<uint8_t> header;
        uint32_t bits = 0;
        predict_dynamic_header(tokens, stream->raw, position, header, bits);
        EXPECT_EQ(bits, block.header_bits) << name << " block " << dynamic;
        EXPECT_EQ(header, block.header) << name << " block " << dynamic;
        dynamic += 1;
      }
      for (const Token& token : tokens) position += token.span();
    }
    EXPECT_GT(dynamic, 0u) << name;
  }
}

// A block of one literal and one distance-free end: each alphabet still gets
// two codes, which the header reads back as valid.
TEST(TreePredictor, SingleSymbolBlockHasAValidHeader) {
  const std::vector<uint8_t> raw = {'q'};
  std::vector<uint8_t> header;
  uint32_t bits = 0;
  predict_dynamic_header(std::vector<Token>{Token{}}, raw, 0, header, bits);
  BitReader in(header);
  HuffmanCode literals;
  HuffmanCode distances;
  ASSERT_TRUE(read_dynamic_header(in, literals, distances));
  EXPECT_EQ(in.position(), bits);
  EXPECT_EQ(literals.length('q'), 1u);
  EXPECT_EQ(literals.length(256), 1u);
  EXPECT_EQ(distances.length(0), 1u);
  EXPECT_EQ(distances.length(1), 1u);
}

}  // namespace
}  // namespace tolvu::recompress
