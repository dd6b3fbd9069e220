#include "coder/arithmetic_coder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

namespace tolvu {
namespace {

// Hands the coder scripted probabilities, one per coded bit, and records
// what it is told and the range it holds at each call.
struct ScriptedPrediction {
  static inline std::vector<int> script;
  static inline size_t position = 0;
  static inline std::vector<int> bits;
  static inline std::vector<uint32_t> high_at_call;
  static inline const BasicArithmeticCoder<ScriptedPrediction>* coder = nullptr;

  static void reset(std::vector<int> probabilities) {
    script = std::move(probabilities);
    position = 0;
    bits.clear();
    high_at_call.clear();
    coder = nullptr;
  }
  static int next(int bit) {
    bits.push_back(bit);
    if (coder) high_at_call.push_back(coder->high());
    const int pr = script.empty() ? 2048 : script[position % script.size()];
    ++position;
    return pr;
  }
};

using Coder = BasicArithmeticCoder<ScriptedPrediction>;

// The script is held by the type; any instance hands it out.
ScriptedPrediction scripted;

class TempFile {
 public:
  TempFile() : f_(std::tmpfile()) {}
  ~TempFile() {
    if (f_) std::fclose(f_);
  }
  std::FILE* get() { return f_; }
  std::vector<int> bytes() {
    std::fflush(f_);
    std::rewind(f_);
    std::vector<int> out;
    for (int c; (c = std::getc(f_)) != EOF;) out.push_back(c);
    std::rewind(f_);
    return out;
  }

 private:
  std::FILE* f_;
};

// Encodes bits with the scripted probabilities (the first bit with the
// initial 2048), decodes them back with the same script.
std::vector<int> round_trip(const std::vector<int>& bits, const std::vector<int>& probabilities, uint32_t x1 = 0,
                            uint32_t x2 = 0xFFFFFFFFu) {
  TempFile file;
  ScriptedPrediction::reset(probabilities);
  {
    Coder encoder(scripted, CoderMode::compress, file.get(), 1);
    encoder.set_range(x1, x2);
    for (int y : bits) encoder.encode_bit(y);
    encoder.flush();
  }
  file.bytes();
  ScriptedPrediction::reset(probabilities);
  Coder decoder(scripted, CoderMode::decompress, file.get(), 1);
  decoder.set_range(x1, x2);
  std::vector<int> decoded;
  for (size_t i = 0; i < bits.size(); ++i) decoded.push_back(decoder.decode_bit());
  return decoded;
}

TEST(ArithmeticCoder, RoundTripsRandomBitsUnderRandomProbabilities) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 30; ++round) {
    const size_t n = 1 + rng() % 3000;
    std::vector<int> bits(n), probabilities(n);
    for (size_t i = 0; i < n; ++i) {
      switch (rng() % 4) {
        case 0:
          probabilities[i] = (rng() & 1) ? 0 : 4095;  // the extremes
          break;
        case 1: probabilities[i] = 2047 + static_cast<int>(rng() % 2); break;
        default: probabilities[i] = static_cast<int>(rng() % 4096);
      }
    }
    // Bits that mostly follow the probability of their own step, and
    // sometimes defy a certain one.
    int pr = 2048;
    for (size_t i = 0; i < n; ++i) {
      bits[i] = static_cast<int>(rng() % 4096) < pr ? 1 : 0;
      pr = probabilities[i];
    }
    ASSERT_EQ(round_trip(bits, probabilities), bits) << "round " << round;
  }
}

TEST(ArithmeticCoder, DefyingCertainPredictionsStillRoundTrips) {
  // pr = 0 for ones and pr = 4095 for zeros: the narrowest sub-ranges.
  std::vector<int> bits, probabilities;
  for (int i = 0; i < 2000; ++i) {
    bits.push_back(i % 3 == 0);
    probabilities.push_back(((i + 1) % 3 == 0) ? 0 : 4095);
  }
  EXPECT_EQ(round_trip(bits, probabilities), bits);
}

TEST(ArithmeticCoder, SplitOfTheFullRange) {
  struct Case {
    int pr;
    uint32_t high_after_one;
  } cases[] = {
      {2048, 0x7FFFFFFFu},
      {2047, 0x7FFFFFFFu},  // both give p = 2048
      {0, 0x0FFFFFFFu},     // p = 1: xmid = 0x000FFFFF, then one byte out
      {4095, 0xFFEFFFFFu},  // 0xFFFFF * 4095 + (0xFFF * 4095 >> 12)
  };
  for (const Case& c : cases) {
    TempFile file;
    ScriptedPrediction::reset({});
    Coder coder(scripted, CoderMode::compress, file.get(), 1);
    coder.set_probability(c.pr);
    coder.encode_bit(1);
    EXPECT_EQ(coder.high(), c.high_after_one) << "pr " << c.pr;
  }
}

TEST(ArithmeticCoder, FirstBitIsCodedWith2048) {
  TempFile file;
  ScriptedPrediction::reset({});
  Coder coder(scripted, CoderMode::compress, file.get(), 3);
  EXPECT_EQ(coder.probability(), 2048);
  EXPECT_EQ(coder.low(), 0u);
  EXPECT_EQ(coder.high(), 0xFFFFFFFFu);
}

TEST(ArithmeticCoder, NothingCodedFlushesTheSingleByteZero) {
  TempFile file;
  ScriptedPrediction::reset({});
  Coder coder(scripted, CoderMode::compress, file.get(), 5);
  coder.flush();
  EXPECT_EQ(file.bytes(), std::vector<int>{0x00});
  EXPECT_TRUE(ScriptedPrediction::bits.empty());
}

TEST(ArithmeticCoder, LevelZeroPassesBytesThroughWithoutPredicting) {
  TempFile file;
  ScriptedPrediction::reset({});
  {
    Coder encoder(scripted, CoderMode::compress, file.get(), 0);
    encoder.encode_byte(0x41);
    encoder.flush();  // writes nothing at level 0
  }
  EXPECT_EQ(file.bytes(), std::vector<int>{0x41});
  Coder decoder(scripted, CoderMode::decompress, file.get(), 0);
  EXPECT_EQ(decoder.decode_byte(), 0x41);
  EXPECT_EQ(decoder.decode_byte(), -1);
  EXPECT_TRUE(ScriptedPrediction::bits.empty());
}

TEST(ArithmeticCoder, BytesAreCodedMostSignificantBitFirst) {
  TempFile file;
  ScriptedPrediction::reset({1000, 3000, 50});
  {
    Coder encoder(scripted, CoderMode::compress, file.get(), 1);
    for (int c : {0x41, 0x00, 0xFF, 0x9C}) encoder.encode_byte(c);
    encoder.flush();
  }
  EXPECT_EQ(ScriptedPrediction::bits, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0}));
  file.bytes();
  ScriptedPrediction::reset({1000, 3000, 50});
  Coder decoder(scripted, CoderMode::decompress, file.get(), 1);
  for (int c : {0x41, 0x00, 0xFF, 0x9C}) EXPECT_EQ(decoder.decode_byte(), c);
}

// x2 = x1 + 1 across a top-byte boundary: xmid = x1, and either outcome
// leaves equal top bytes that are shifted out until the range is whole again.
TEST(ArithmeticCoder, NarrowRangeAcrossATopByteBoundary) {
  struct Case {
    int bit;
    std::vector<int> written;
  } cases[] = {{1, {0x00, 0xFF, 0xFF, 0xFF}}, {0, {0x01, 0x00, 0x00, 0x00}}};
  for (const Case& c : cases) {
    TempFile file;
    ScriptedPrediction::reset({});
    Coder coder(scripted, CoderMode::compress, file.get(), 1);
    ScriptedPrediction::coder = &coder;
    coder.set_range(0x00FFFFFFu, 0x01000000u);
    coder.set_probability(1234);
    coder.encode_bit(c.bit);
    EXPECT_EQ(file.bytes(), c.written) << "bit " << c.bit;
    EXPECT_EQ(coder.low(), 0u);
    EXPECT_EQ(coder.high(), 0xFFFFFFFFu);
    // The predictor ran after the range was narrowed and before it was
    // normalised.
    ASSERT_EQ(ScriptedPrediction::high_at_call.size(), 1u);
    EXPECT_EQ(ScriptedPrediction::high_at_call[0], c.bit ? 0x00FFFFFFu : 0x01000000u);
  }
  std::mt19937 rng(99);
  std::vector<int> bits(500), probabilities(500);
  for (int i = 0; i < 500; ++i) {
    bits[static_cast<size_t>(i)] = static_cast<int>(rng() & 1);
    probabilities[static_cast<size_t>(i)] = static_cast<int>(rng() % 4096);
  }
  EXPECT_EQ(round_trip(bits, probabilities, 0x00FFFFFFu, 0x01000000u), bits);
}

TEST(ArithmeticCoder, ReadingPastTheEndSuppliesOnes) {
  TempFile file;  // empty archive
  ScriptedPrediction::reset({});
  Coder decoder(scripted, CoderMode::decompress, file.get(), 1);
  // x = 0xFFFFFFFF lies in the upper sub-range: every bit decodes as 0.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(decoder.decode_bit(), 0);
}

}  // namespace
}  // namespace tolvu
