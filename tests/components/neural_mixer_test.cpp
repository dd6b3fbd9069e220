#include "components/neural_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "components/aligned_array.h"
#include "components/neural_mixer_kernels.h"

namespace tolvu {
namespace {

std::vector<const MixerKernels*> available_kernels() {
  std::vector<const MixerKernels*> all;
  for (MixerKernelKind kind : {MixerKernelKind::scalar, MixerKernelKind::sse2, MixerKernelKind::avx2}) {
    if (const MixerKernels* k = mixer_kernels(kind)) all.push_back(k);
  }
  return all;
}

TEST(NeuralMixerKernels, ScalarAlwaysThereAndActiveBodyIsAvailable) {
  ASSERT_NE(mixer_kernels(MixerKernelKind::scalar), nullptr);
  const MixerKernels& active = active_mixer_kernels();
  bool found = false;
  for (const MixerKernels* k : available_kernels()) found = found || k == &active;
  EXPECT_TRUE(found) << active.name;
#if defined(__x86_64__)
  EXPECT_NE(mixer_kernels(MixerKernelKind::sse2), nullptr);  // part of the architecture
#endif
}

// One weight, fed by one input with one error, in every lane of a block.
struct StepCase {
  int x;
  int err;
  int weight;
  int expected;
};

TEST(NeuralMixerKernels, TrainingStepsAgreeWithTheWorkedValues) {
  const StepCase cases[] = {
      {0, 32767, 100, 100},             // (0 + 1) >> 1 = 0
      {1, 32767, 100, 100},             // b = 0: step 0
      {-1, 32767, 100, 100},            // b = -1: step 0
      {2047, 28672, 100, 996},          // step 896
      {-2047, 28672, 0, -896},          // -895.56 rounds to -896
      {2047, -28665, 0, -895},          // error after predicting 4095 for a 0
      {2047, 7, 0, 0},                  // error after predicting 4095 for a 1
      {16384, 7, 2048, 2050},           // a saturates to 32767; b = 3, step 2
      {32767, 32767, 32767, 32767},     // positive step at the top stays
      {32767, 32767, 32000, 32767},     // saturates rather than wraps
      {-32768, 32767, -32768, -32768},  // negative step at the bottom stays
      {-32768, 32767, -32000, -32768},
      {-32768, -32768, 0, 8192},      // a * e = 2^30
      {16384, -32768, 0, -8192},      // 2x saturates to 32767 (a wrap would give +8192)
      {2047, 65536 + 28672, 0, 896},  // only the low 16 bits of err count
      {2047, 0x18000, 0, -1023},      // low 16 bits 0x8000 are -32768
      {2047, -65536, 5, 5},           // low 16 bits 0: nothing moves
  };
  for (const MixerKernels* k : available_kernels()) {
    for (const StepCase& c : cases) {
      AlignedArray<int16_t, 16> x(16), w(16);
      for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<int16_t>(c.x);
        w[i] = static_cast<int16_t>(c.weight);
      }
      k->train_weights(x.data(), w.data(), 16, c.err);
      for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(w[i], c.expected) << k->name << " x=" << c.x << " err=" << c.err << " w=" << c.weight;
      }
    }
  }
}

struct DotCase {
  int x_even, x_odd, w_even, w_odd;
  int n;
  int32_t expected;
};

TEST(NeuralMixerKernels, DotProductShiftsEachPairSumAndWraps) {
  const DotCase cases[] = {
      {1, 0, 255, 255, 8, 0},                          // 255 >> 8 per pair; shifting the total would give 3
      {1, 1, 128, 128, 8, 4},                          // 256 >> 8 = 1 per pair
      {-1, 0, 1, 0, 8, -4},                            // -1 >> 8 = -1 (arithmetic)
      {-32768, -32768, -32768, -32768, 8, -33554432},  // 2^31 wraps to -2^31, >> 8 per pair
      {32767, 32767, 32767, 32767, 8, 33552384},
      {-32768, -32768, 32767, 32767, 8, -33553408},
      {32767, 32767, 32767, 32767, 1024, -262144},      // the accumulator wraps too
      {3, -5, 1000, 700, 1, 4 * ((3000 - 3500) >> 8)},  // n = 1 covers the whole block of 8
  };
  for (const MixerKernels* k : available_kernels()) {
    for (const DotCase& c : cases) {
      const int r = (c.n + 7) & ~7;
      AlignedArray<int16_t, 16> x(r), w(r);
      for (int i = 0; i < r; i += 2) {
        x[i] = static_cast<int16_t>(c.x_even);
        x[i + 1] = static_cast<int16_t>(c.x_odd);
        w[i] = static_cast<int16_t>(c.w_even);
        w[i + 1] = static_cast<int16_t>(c.w_odd);
      }
      EXPECT_EQ(k->dot_product(x.data(), w.data(), c.n), c.expected) << k->name << " case x=" << c.x_even;
    }
  }
}

int16_t random_value(std::mt19937& rng) {
  static const int16_t extremes[] = {-32768, -32767, -16385, -16384, -2048, -2047, -1,   0,
                                     1,      2047,   2048,   16383,  16384, 32766, 32767};
  switch (rng() % 4) {
    case 0: return extremes[rng() % (sizeof extremes / sizeof extremes[0])];
    case 1: return static_cast<int16_t>(static_cast<int>(rng() % 4095) - 2047);  // the inputs' range
    default: return static_cast<int16_t>(rng());
  }
}

int random_error(std::mt19937& rng) {
  static const int extremes[] = {0, 1, -1, 7, -7, 28672, -28665, 32767, -32768, 32768, 65535, 65536, -65536, 0x18000};
  switch (rng() % 3) {
    case 0: return extremes[rng() % (sizeof extremes / sizeof extremes[0])];
    case 1: return (static_cast<int>(rng() % 8191) - 4095) * 7;  // what the mixer passes
    default: return static_cast<int>(rng());                     // any int: only the low 16 bits matter
  }
}

// The vector bodies against the definition, on lengths that exercise the
// 16-lane loop, its 8-lane tail and n not a multiple of 8, at 16-byte
// addresses that are and are not 32-byte aligned.
TEST(NeuralMixerKernels, VectorBodiesEqualScalarOnRandomVectors) {
  const MixerKernels& scalar = *mixer_kernels(MixerKernelKind::scalar);
  std::mt19937 rng(20240611);
  for (const MixerKernels* k : available_kernels()) {
    if (k == &scalar) continue;
    for (int round = 0; round < 400; ++round) {
      const int n = round < 100 ? round % 50 + 1 : static_cast<int>(rng() % 700) + 1;
      const int r = (n + 7) & ~7;
      const int offset = (round & 1) ? 8 : 0;  // 16 bytes: breaks any 32-byte alignment
      AlignedArray<int16_t, 64> x(r + 8), w_scalar(r + 8), w_vector(r + 8);
      for (int i = 0; i < r; ++i) {
        x[offset + i] = random_value(rng);
        w_scalar[offset + i] = w_vector[offset + i] = random_value(rng);
      }
      ASSERT_EQ(k->dot_product(x.data() + offset, w_vector.data() + offset, n),
                scalar.dot_product(x.data() + offset, w_scalar.data() + offset, n))
          << k->name << " n=" << n;
      const int err = random_error(rng);
      scalar.train_weights(x.data() + offset, w_scalar.data() + offset, n, err);
      k->train_weights(x.data() + offset, w_vector.data() + offset, n, err);
      for (int i = 0; i < r + 8; ++i) {
        ASSERT_EQ(w_vector[i], w_scalar[i]) << k->name << " n=" << n << " err=" << err << " i=" << i;
      }
    }
  }
}

TEST(NeuralMixerKernels, VectorBodiesEqualScalarOnEveryInputAndError) {
  // Every 16-bit input against a spread of errors and weights, so that each
  // saturation in the training step is hit in every lane position.
  const MixerKernels& scalar = *mixer_kernels(MixerKernelKind::scalar);
  const int errors[] = {-32768, -28665, -4097, -7, -1, 1, 7, 4095, 28672, 32767};
  const int n = 65536;
  AlignedArray<int16_t, 16> x(n), w0(n), w_scalar(n), w_vector(n);
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<int16_t>(i - 32768);
    w0[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 40503u));
  }
  for (const MixerKernels* k : available_kernels()) {
    if (k == &scalar) continue;
    EXPECT_EQ(k->dot_product(x.data(), w0.data(), n), scalar.dot_product(x.data(), w0.data(), n)) << k->name;
    for (int err : errors) {
      for (int i = 0; i < n; ++i) w_scalar[i] = w_vector[i] = w0[i];
      scalar.train_weights(x.data(), w_scalar.data(), n, err);
      k->train_weights(x.data(), w_vector.data(), n, err);
      for (int i = 0; i < n; ++i) ASSERT_EQ(w_vector[i], w_scalar[i]) << k->name << " err=" << err << " i=" << i;
    }
  }
}

// The multi-set bodies, including the scalar one, against the single-set
// definition: 1..9 sets (one group, one full group, a group and a remainder),
// lengths that are odd and even multiples of 8 and not multiples of 8, rows
// at 16-byte addresses that are and are not 32-byte aligned.
TEST(NeuralMixerKernels, MultiSetBodiesEqualTheSingleSetDefinition) {
  std::mt19937 rng(20251222);
  for (const MixerKernels* k : available_kernels()) {
    for (int round = 0; round < 300; ++round) {
      const int count = round % 9 + 1;
      const int n = round < 90 ? 8 * (round % 10) + 8 - (round % 3) : static_cast<int>(rng() % 700) + 1;
      const int r = (n + 7) & ~7;
      const int stride = r + 8 * static_cast<int>(rng() % 3);  // rows at any 16-byte offset
      AlignedArray<int16_t, 64> x(r + 8), w_scalar(stride * count + 8), w_vector(stride * count + 8);
      const int x_offset = (round & 1) ? 8 : 0;
      for (int i = 0; i < r; ++i) x[x_offset + i] = random_value(rng);
      for (int i = 0; i < stride * count + 8; ++i) w_scalar[i] = w_vector[i] = random_value(rng);
      const int16_t* rows[9];
      int16_t* vector_rows[9];
      int32_t errs[9];
      for (int j = 0; j < count; ++j) {
        rows[j] = &w_scalar[8 + j * stride];
        vector_rows[j] = &w_vector[8 + j * stride];
        errs[j] = random_error(rng);
      }
      int32_t dots[16];  // room for whole groups of eight
      k->dot_products(x.data() + x_offset, rows, count, n, dots);
      for (int j = 0; j < count; ++j) {
        ASSERT_EQ(dots[j], dot_product_scalar(x.data() + x_offset, rows[j], n))
            << k->name << " count=" << count << " n=" << n << " set " << j;
      }
      for (int j = 0; j < count; ++j) train_weights_scalar(x.data() + x_offset, &w_scalar[8 + j * stride], n, errs[j]);
      k->train_rows(x.data() + x_offset, vector_rows, errs, count, n);
      for (int i = 0; i < stride * count + 8; ++i) {
        ASSERT_EQ(w_vector[i], w_scalar[i]) << k->name << " count=" << count << " n=" << n << " i=" << i;
      }
    }
  }
}

// Every 16-bit input in every lane position of seven sets at once, each set
// with its own error and weights, so that every saturation of the step is
// met in every slot of the group.
TEST(NeuralMixerKernels, MultiSetBodiesEqualTheDefinitionOnEveryInput) {
  const int errors[] = {-32768, -28665, -7, 1, 7, 28672, 32767};
  const int count = 7;
  const int n = 65536 + 8;  // an odd number of blocks of eight
  AlignedArray<int16_t, 64> x(n), w_scalar(n * count), w_vector(n * count);
  for (int i = 0; i < n; ++i) x[i] = static_cast<int16_t>(i - 32768);
  const int16_t* rows[count];
  int16_t* vector_rows[count];
  int32_t errs[count];
  for (const MixerKernels* k : available_kernels()) {
    for (int j = 0; j < count; ++j) {
      for (int i = 0; i < n; ++i) {
        w_scalar[j * n + i] = w_vector[j * n + i] = static_cast<int16_t>(static_cast<uint16_t>(i * 40503u + j * 7919u));
      }
      rows[j] = &w_scalar[j * n];
      vector_rows[j] = &w_vector[j * n];
      errs[j] = errors[j];
    }
    int32_t dots[8];
    k->dot_products(x.data(), rows, count, n, dots);
    for (int j = 0; j < count; ++j)
      EXPECT_EQ(dots[j], dot_product_scalar(x.data(), rows[j], n)) << k->name << " set " << j;
    for (int j = 0; j < count; ++j) train_weights_scalar(x.data(), &w_scalar[j * n], n, errs[j]);
    k->train_rows(x.data(), vector_rows, errs, count, n);
    for (int i = 0; i < n * count; ++i) ASSERT_EQ(w_vector[i], w_scalar[i]) << k->name << " i=" << i;
  }
}

TEST(NeuralMixerKernels, MultiSetBodiesTakeNoSets) {
  AlignedArray<int16_t, 16> x(8);
  for (const MixerKernels* k : available_kernels()) {
    int32_t untouched = 12345;
    k->dot_products(x.data(), nullptr, 0, 8, &untouched);
    k->train_rows(x.data(), nullptr, nullptr, 0, 8);
    EXPECT_EQ(untouched, 12345) << k->name;
  }
}

TEST(NeuralMixer, FreshMixerWithZeroWeightsPredictsTheMiddle) {
  NeuralMixer mixer(32, 800, 4, 0);  // the JPEG model's shape
  for (int bit = 0; bit < 3; ++bit) {
    mixer.learn(bit & 1);
    for (int i = 0; i < 32; ++i) mixer.add_input((i * 397) % 4095 - 2047);
    for (int j = 0; j < 4; ++j) mixer.select_weight_set(j * 3 + bit, 200);
    EXPECT_EQ(mixer.predict(bit & 1), 2047);
  }
}

TEST(NeuralMixer, ShapeOfTheTwoLayers) {
  NeuralMixer mixer(641, 20, 7, 128);
  EXPECT_EQ(mixer.input_stride(), 648);
  EXPECT_EQ(mixer.weight_set_count(), 20);
  EXPECT_EQ(mixer.selection_limit(), 7);
  EXPECT_EQ(mixer.weight(19, 647), 128);
  ASSERT_NE(mixer.next_layer(), nullptr);
  NeuralMixer& layer = *mixer.next_layer();
  EXPECT_EQ(layer.input_stride(), 8);
  EXPECT_EQ(layer.weight_set_count(), 1);
  EXPECT_EQ(layer.selection_limit(), 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(layer.weight(0, i), 32767);
  EXPECT_EQ(layer.next_layer(), nullptr);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(mixer.output(j), 2048);
}

// A final layer of 8 inputs of 16384 and weights 2048 predicts 4095.
class FinalLayerAtTheTop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 8; ++i) mixer.add_input(16384);
    mixer.select_weight_set(0, 1);
    ASSERT_EQ(mixer.predict(0), 4095);
  }
  NeuralMixer mixer{8, 1, 1, 2048};
};

TEST_F(FinalLayerAtTheTop, ErrorIsSevenForAOne) {
  mixer.learn(1);  // err 7: a = 32767, b = 3, step 2
  for (int i = 0; i < 8; ++i) EXPECT_EQ(mixer.weight(0, i), 2050);
  EXPECT_EQ(mixer.input_count(), 0);
  EXPECT_EQ(mixer.selected_count(), 0);
}

TEST_F(FinalLayerAtTheTop, ErrorIsMinus28665ForAZero) {
  mixer.learn(0);  // err -28665: b = -14333, step -7166
  for (int i = 0; i < 8; ++i) EXPECT_EQ(mixer.weight(0, i), 2048 - 7166);
}

TEST(NeuralMixer, FirstLearnFindsNothingSelected) {
  NeuralMixer mixer(8, 2, 2, 128);
  mixer.learn(1);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(mixer.weight(0, i), 128);
    EXPECT_EQ(mixer.weight(1, i), 128);
  }
}

TEST(NeuralMixer, SixInputsArePaddedToEightAndThePaddingDoesNotLearn) {
  NeuralMixer mixer(6, 1, 1, 100);
  ASSERT_EQ(mixer.input_stride(), 8);
  for (int i = 0; i < 8; ++i) mixer.add_input(1500);  // leaves stale values in 6 and 7
  mixer.select_weight_set(0, 1);
  mixer.predict(0);
  mixer.learn(0);
  const int after_first = mixer.weight(0, 6);
  ASSERT_NE(after_first, 100);

  for (int i = 0; i < 6; ++i) mixer.add_input(1500);
  mixer.select_weight_set(0, 1);
  mixer.predict(0);
  EXPECT_EQ(mixer.input_count(), 8);
  EXPECT_EQ(mixer.input(6), 0);
  EXPECT_EQ(mixer.input(7), 0);
  const int moved_before = mixer.weight(0, 0);
  mixer.learn(0);
  EXPECT_NE(mixer.weight(0, 0), moved_before);
  EXPECT_EQ(mixer.weight(0, 6), after_first);
  EXPECT_EQ(mixer.weight(0, 7), after_first);
}

// Inputs of 256 against weights of 128 give dot products of 1024; a layer that
// feeds another shifts by 5: logistic(32) = 2173, logit(2173) = 32. The final
// layer gets (32 * 32767 * 2) >> 8 = 8191 and shifts by 8: logistic(31) = 2169.
TEST(NeuralMixer, TwoLayerPredictionWorkedThrough) {
  NeuralMixer mixer(8, 2, 2, 128);
  for (int i = 0; i < 8; ++i) mixer.add_input(256);
  mixer.select_weight_set(0, 1);
  mixer.select_weight_set(0, 1);
  EXPECT_EQ(mixer.predict(0), 2169);
  EXPECT_EQ(mixer.output(0), 2173);
  EXPECT_EQ(mixer.output(1), 2173);
  NeuralMixer& layer = *mixer.next_layer();
  EXPECT_EQ(layer.input_count(), 8);
  EXPECT_EQ(layer.input(0), 32);
  EXPECT_EQ(layer.input(1), 32);
  EXPECT_EQ(layer.input(2), 0);
  EXPECT_EQ(layer.output(0), 2169);

  // The next bit: the second layer learns inside predict from the bit passed
  // to it. err = -2169 * 7 = -15183; a = 64: b = -15, step -7.
  mixer.learn(0);
  for (int i = 0; i < 8; ++i) mixer.add_input(256);
  mixer.select_weight_set(0, 1);
  mixer.select_weight_set(0, 1);  // set 1: the second range starts at 1
  mixer.predict(0);
  EXPECT_EQ(layer.weight(0, 0), 32760);
  EXPECT_EQ(layer.weight(0, 1), 32760);
  EXPECT_EQ(layer.weight(0, 2), 32767);
}

TEST(NeuralMixer, SelectionsAddressConsecutiveRanges) {
  NeuralMixer mixer(8, 1 + 3 + 5, 3, 0);
  for (int i = 0; i < 8; ++i) mixer.add_input(1000);
  mixer.select_weight_set(0, 1);  // set 0
  mixer.select_weight_set(2, 3);  // set 1 + 2 = 3
  mixer.select_weight_set(4, 5);  // set 4 + 4 = 8
  mixer.predict(1);
  mixer.learn(1);
  for (int set = 0; set < 9; ++set) {
    const bool trained = set == 0 || set == 3 || set == 8;
    EXPECT_EQ(mixer.weight(set, 0) != 0, trained) << "set " << set;
  }
}

}  // namespace
}  // namespace tolvu
