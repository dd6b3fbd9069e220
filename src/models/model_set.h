#pragma once
#include <cstdint>
#include <memory>

#include "coder/coding_state.h"
#include "components/neural_mixer.h"
#include "models/bilevel_image_modeler.h"
#include "models/gray_image_modeler.h"
#include "models/indirect_modeler.h"
#include "models/jpeg_modeler.h"
#include "models/match_predictor.h"
#include "models/order_n_modeler.h"
#include "models/record_modeler.h"
#include "models/rgb_image_modeler.h"
#include "models/sparse_modeler.h"
#include "models/word_modeler.h"
#include "models/x86_modeler.h"

namespace tolvu {

// Runs every active model for each bit, selects the mixer's weight sets and
// returns the mixed probability. The call order here is part of the archive
// format: bit-history updates draw from the stream's one random generator.
class ModelSet {
 public:
  explicit ModelSet(StreamContext& stream) : stream_(stream) {}

  // The type byte as read from the stream, compared per bit as an integer.
  static constexpr int32_t kX86FilteredStream = filter_type_byte(FilterType::x86);
  static constexpr int kBiasInputs = 1;
  // Largest number of inputs any path can add in one bit: bias, JPEG, match,
  // both image models, and the generic path with every level-4 model.
  // Levels 1 to 3 run none of the level-4 models, so their rows are shorter
  // (the row length is layout only: the inputs past the count never count).
  static constexpr int kMaxInputsFast = kBiasInputs + JpegModeler::kInputs + MatchPredictor::kInputs +
                                        RgbImageModeler::kInputs + GrayImageModeler::kInputs + OrderNModeler::kInputs;
  static constexpr int kMaxInputs = kMaxInputsFast + SparseModeler::kInputs + RecordModeler::kInputs +
                                    WordModeler::kInputs + IndirectModeler::kInputs + X86Modeler::kInputs +
                                    BilevelImageModeler::kInputs;
  static_assert(kMaxInputsFast == 1 + 1 + 2 + 54 + 199 + (54 + 3));
  static_assert(kMaxInputs == kMaxInputsFast + 96 + 42 + 84 + 30 + 72 + 3);

  // The mixer's weight sets: the generic path's selections span 7424, the
  // other paths' fewer; the rest is unused room, kept since the layout is
  // fixed. kMixerSelections is the most one bit selects (the generic path's
  // seven), kMixerInitialWeight the weight every set starts with.
  static constexpr int kMixerWeightSets = 7440;
  static constexpr int kMixerSelections = 7;
  static constexpr int kMixerInitialWeight = 128;

  int predict_next_bit();

  int32_t filtered_stream_type() const { return filtered_stream_type_; }
  int32_t filtered_stream_bytes_left() const { return filtered_stream_bytes_left_; }
  NeuralMixer* mixer() { return mixer_.get(); }

 private:
  void create();
  template <typename Model>
  Model& created(std::unique_ptr<Model>& model) {
    if (!model) model = std::make_unique<Model>(stream_);
    return *model;
  }

  StreamContext& stream_;
  std::unique_ptr<OrderNModeler> order_n_;
  std::unique_ptr<NeuralMixer> mixer_;
  int32_t filtered_stream_type_ = 0;
  int32_t filtered_stream_bytes_left_ = 0;
  int32_t rgb_bit_phase_ = 0;
  int32_t gray_bit_phase_ = 0;

  std::unique_ptr<JpegModeler> jpeg_;
  std::unique_ptr<MatchPredictor> match_;
  std::unique_ptr<RgbImageModeler> rgb_;
  std::unique_ptr<GrayImageModeler> gray_;
  std::unique_ptr<SparseModeler> sparse_;
  std::unique_ptr<RecordModeler> record_;
  std::unique_ptr<WordModeler> word_;
  std::unique_ptr<IndirectModeler> indirect_;
  std::unique_ptr<X86Modeler> x86_;
  std::unique_ptr<BilevelImageModeler> bilevel_;
};

}  // namespace tolvu
