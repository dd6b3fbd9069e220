#include "models/model_set.h"

#include <gtest/gtest.h>

#include <string>

#include "models/model_test_driver.h"

namespace tolvu {
namespace {

using testing::FreshStream;
using testing::ModelDriver;

// Inputs one model adds at a bit once a few bytes have been coded.
template <typename Model>
int inputs_after_bytes() {
  FreshStream stream(1);
  ModelDriver<Model> driver(stream);
  driver.bytes("abc\x0f\xb6");
  return driver.inputs();
}

// The mixer's row length is a format number made of the models' input
// counts: each count is pinned here as the literal it was, the models that
// always add theirs are checked to add exactly that, and the model set must
// build its mixer from the sum.
TEST(ModelSetInputs, MixerRowIsTheSumOfTheModelsInputs) {
  const struct {
    const char* model;
    int inputs;
    int literal;
    int added;  // what a call adds after a few bytes; -1: only inside its kind of data
    bool level_four_only;
  } cases[] = {
      {"bias", ModelSet::kBiasInputs, 1, -1, false},
      {"JPEG", JpegModeler::kInputs, 1, -1, false},
      {"match", MatchPredictor::kInputs, 2, inputs_after_bytes<MatchPredictor>(), false},
      {"24-bit image", RgbImageModeler::kInputs, 54, -1, false},
      {"8-bit image", GrayImageModeler::kInputs, 199, -1, false},
      {"order-n", OrderNModeler::kInputs, 54 + 3, inputs_after_bytes<OrderNModeler>(), false},
      {"sparse", SparseModeler::kInputs, 96, inputs_after_bytes<SparseModeler>(), true},
      {"record", RecordModeler::kInputs, 42, inputs_after_bytes<RecordModeler>(), true},
      {"word", WordModeler::kInputs, 84, inputs_after_bytes<WordModeler>(), true},
      {"indirect", IndirectModeler::kInputs, 30, inputs_after_bytes<IndirectModeler>(), true},
      {"x86", X86Modeler::kInputs, 72, inputs_after_bytes<X86Modeler>(), true},
      {"bilevel image", BilevelImageModeler::kInputs, 3, inputs_after_bytes<BilevelImageModeler>(), true},
  };
  int fast = 0, all = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.inputs, c.literal) << c.model;
    if (c.added >= 0) {
      EXPECT_EQ(c.added, c.inputs) << c.model;
    }
    all += c.inputs;
    if (!c.level_four_only) fast += c.inputs;
  }
  EXPECT_EQ(ModelSet::kMaxInputsFast, fast);
  EXPECT_EQ(ModelSet::kMaxInputs, all);
  EXPECT_EQ(fast, 314);
  EXPECT_EQ(all, 641);

  // The mixer keeps the row rounded up to whole groups of eight inputs.
  for (const int level : {1, 4}) {
    FreshStream stream(level);
    ModelSet models(stream.context());
    models.predict_next_bit();
    ASSERT_NE(models.mixer(), nullptr);
    const int row = level > 3 ? all : fast;
    EXPECT_EQ(models.mixer()->input_stride(), (row + 7) / 8 * 8) << level;
    EXPECT_EQ(models.mixer()->weight_set_count(), ModelSet::kMixerWeightSets);
    EXPECT_EQ(models.mixer()->selection_limit(), ModelSet::kMixerSelections);
    EXPECT_EQ(models.mixer()->weight(ModelSet::kMixerWeightSets - 1, row - 1), ModelSet::kMixerInitialWeight);
  }
}

}  // namespace
}  // namespace tolvu
