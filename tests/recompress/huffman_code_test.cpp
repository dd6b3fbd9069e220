#include "recompress/huffman_code.h"

#include <gtest/gtest.h>

#include <vector>

#include "recompress/bit_writer.h"

namespace tolvu::recompress {
namespace {

// RFC 1951 3.2.2's example: lengths (3, 3, 3, 3, 3, 2, 4, 4) give the codes
// 010, 011, 100, 101, 110, 00, 1110, 1111; written least significant bit
// first, so reversed.
TEST(HuffmanCode, CanonicalCodesOfTheRfcExample) {
  const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  HuffmanCode code;
  ASSERT_TRUE(code.build(lengths));
  const std::vector<uint32_t> expected = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111};
  for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
    EXPECT_EQ(code.code(symbol), expected[symbol]) << symbol;
    EXPECT_EQ(code.length(symbol), lengths[symbol]);
  }
  // Every symbol written then read back.
  std::vector<uint8_t> bytes;
  BitWriter out(bytes, SIZE_MAX);
  for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) out.bits(code.code(symbol), code.length(symbol));
  BitReader in(bytes);
  for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) EXPECT_EQ(code.decode(in), static_cast<int>(symbol));
}

TEST(HuffmanCode, OversubscribedRefusedIncompleteReadsOnlyItsCodes) {
  HuffmanCode code;
  EXPECT_FALSE(code.build(std::vector<uint8_t>{1, 1, 1}));
  EXPECT_FALSE(code.build(std::vector<uint8_t>{16}));
  // One code of one bit: "0" is the symbol, "1" names nothing.
  ASSERT_TRUE(code.build(std::vector<uint8_t>{0, 1}));
  const std::vector<uint8_t> bits = {0b10};
  BitReader in(bits);
  EXPECT_EQ(code.decode(in), 1);
  EXPECT_EQ(code.decode(in), -1);
}

}  // namespace
}  // namespace tolvu::recompress
