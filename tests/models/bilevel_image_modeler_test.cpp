#include "models/bilevel_image_modeler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/bit_history.h"
#include "components/lagged_random.h"
#include "model_test_driver.h"
#include "models/model_set.h"

namespace tolvu {
namespace {

using testing::FreshStream;
using testing::ModelDriver;

TEST(BilevelImageModeler, FirstCallLearnsIntoEntryZeroThreeTimes) {
  FreshStream stream(1);
  ModelDriver<BilevelImageModeler> d(stream);
  d.bit(1);
  EXPECT_EQ(d.model().pixel_state(0), next_state(next_state(next_state(0, 1), 1), 1));
  EXPECT_EQ(d.inputs(), 3);
}

// Every register bit against the pixel it stands for, computed from a plain
// pixel array: bit k of row(r) is the pixel 8 - k columns right of the next
// pixel, r rows up; bit k of row(0) the pixel k + 1 columns left of it.
TEST(BilevelImageModeler, RowsHoldTheNeighbourhoodOfTheNextPixel) {
  FreshStream stream(1);
  ModelDriver<BilevelImageModeler> d(stream);
  constexpr int kRowPixels = 8 * BilevelImageModeler::kRowBytes;
  std::vector<int> pixels;
  uint32_t seed = 12345;
  const auto pixel = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(pixels.size()) ? pixels[i] : 0; };
  for (int n = 0; n < 4 * kRowPixels + 100; ++n) {
    seed = seed * 1103515245u + 12345u;
    const int y = (seed >> 16) & 1;
    pixels.push_back(y);
    d.bit(y);
    const int64_t next = static_cast<int64_t>(pixels.size());
    const int calls = n + 1;
    for (int k = 0; k < 24 && k < calls; ++k) {
      ASSERT_EQ((d.model().row(0) >> k) & 1, static_cast<uint32_t>(pixel(next - 1 - k))) << n << " " << k;
      for (int r = 1; r <= 3; ++r) {
        ASSERT_EQ((d.model().row(r) >> k) & 1, static_cast<uint32_t>(pixel(next - r * kRowPixels + 8 - k)))
            << n << " row " << r << " bit " << k;
      }
    }
  }
}

TEST(BilevelImageModeler, IndexesOfAnAllBlackNeighbourhood) {
  FreshStream stream(1);
  ModelDriver<BilevelImageModeler> d(stream);
  for (int i = 0; i < 4 * BilevelImageModeler::kRowBytes; ++i) d.byte(0xFF);
  EXPECT_EQ(d.model().state_index(0), 255);
  EXPECT_EQ(d.model().state_index(1), 511);
  EXPECT_EQ(d.model().state_index(2), 512 + (0x3F ^ 0x3FFE ^ 0x7F00 ^ 0xF800));
  for (int i = 0; i < 1000; ++i) d.byte(0xFF);
  // The plain transitions have carried every state far along a run of ones.
  for (int i = 0; i < 3; ++i) {
    const int state = d.model().pixel_state(d.model().state_index(i));
    EXPECT_EQ(zeros(state), 0) << i;
    EXPECT_GT(ones(state), 30) << i;
  }
}

// The model set's probabilities for a short stream coded as part of a file
// of the given recorded size.
std::vector<int> model_set_predictions(int32_t file_size) {
  FreshStream stream(4, FilterType::none, file_size);
  ModelSet models(stream.context());
  std::vector<int> predictions;
  uint32_t seed = 99;
  for (int n = 0; n < 8 * 300; ++n) {
    seed = seed * 1103515245u + 12345u;
    stream.record_bit((seed >> 16) % 5 == 0 ? 1 : 0);
    predictions.push_back(models.predict_next_bit());
  }
  return predictions;
}

TEST(BilevelImageModeler, RunsOnlyForFilesOfItsExactSize) {
  const std::vector<int> other = model_set_predictions(1000);
  EXPECT_EQ(model_set_predictions(513215), other);
  EXPECT_EQ(model_set_predictions(513217), other);
  EXPECT_NE(model_set_predictions(513216), other);
}

}  // namespace
}  // namespace tolvu
