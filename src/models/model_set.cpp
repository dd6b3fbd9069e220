#include "models/model_set.h"

#include <algorithm>

namespace tolvu {

void ModelSet::create() {
  order_n_ = std::make_unique<OrderNModeler>(stream_);
  mixer_ = std::make_unique<NeuralMixer>(stream_.settings.level > 3 ? kMaxInputs : kMaxInputsFast, kMixerWeightSets,
                                         kMixerSelections, kMixerInitialWeight);
  // These four run on every bit from the first one on, so their first call
  // is now: creating them here takes the check off the per-bit path.
  jpeg_ = std::make_unique<JpegModeler>(stream_);
  match_ = std::make_unique<MatchPredictor>(stream_);
  rgb_ = std::make_unique<RgbImageModeler>(stream_);
  gray_ = std::make_unique<GrayImageModeler>(stream_);
}

// Per bit, top to bottom:
//   1. filtered-stream countdown (at byte starts)
//   2. train the mixer on the last bit
//   3. bias input
//   4. JPEG, match, 24-bit, 8-bit image
//   5. path choice and weight sets
//   6. generic: order-n and run stores
//   7. generic, level 4+: sparse, record, word, indirect, x86, bilevel
//   8. mixer prediction
int ModelSet::predict_next_bit() {
  if (!mixer_) create();
  const CodingState& s = stream_.coding;
  const int b = s.bit_index;
  const int p = s.partial_byte;
  const int y = s.coded_bit;
  const int c1 = s.c1();
  const int c2 = s.c2();
  const int c3 = s.c3();

  if (b == 0) {
    // Each stored file (or piece) is a type byte and a filtered stream whose
    // first four bytes hold its length: this counts down to the next type byte.
    filtered_stream_bytes_left_ = static_cast<int32_t>(static_cast<uint32_t>(filtered_stream_bytes_left_) - 1u);
    if (filtered_stream_bytes_left_ == -1) filtered_stream_type_ = c1;
    if (filtered_stream_bytes_left_ == -5) {
      filtered_stream_bytes_left_ = static_cast<int32_t>(s.recent_bytes +
                                                         (filtered_stream_type_ == kX86FilteredStream ? 8u : 0u));
    }
  }

  NeuralMixer& mixer = *mixer_;
  mixer.learn(y);
  mixer.add_input(256);  // the bias: kBiasInputs

  const int jpeg = jpeg_->predict(mixer);
  const int match_length = match_->predict(mixer);
  const int rgb_row = rgb_->predict(mixer);
  const int gray_row = gray_->predict(mixer);

  if (match_length > 400) {
    mixer.select_weight_set(0, 8);
  } else if (jpeg != 0) {
    mixer.select_weight_set(1, 8);
    mixer.select_weight_set(p, 256);
    mixer.select_weight_set(c1, 256);
  } else if (rgb_row > 0) {
    if (++rgb_bit_phase_ == 24) rgb_bit_phase_ = 0;
    mixer.select_weight_set(2, 8);
    mixer.select_weight_set(rgb_bit_phase_, 24);
    mixer.select_weight_set((s.back(rgb_row) + s.back(3)) >> 4, 32);
    mixer.select_weight_set(p, 256);
  } else if (gray_row > 0) {
    if (++gray_bit_phase_ == 8) gray_bit_phase_ = 0;
    mixer.select_weight_set(2, 8);
    mixer.select_weight_set(gray_bit_phase_, 8);
    mixer.select_weight_set((s.back(gray_row) + s.back(1)) >> 4, 32);
    mixer.select_weight_set(p, 256);
  } else {
    const int known = order_n_->predict(mixer);

    if (stream_.settings.level > 3) {
      created(sparse_).predict(mixer);
      created(record_).predict(mixer);
      created(word_).predict(mixer);
      created(indirect_).predict(mixer);
      if (filtered_stream_type_ == kX86FilteredStream) created(x86_).predict(mixer);
      if (stream_.settings.current_file_size == BilevelImageModeler::kImageFileSize) created(bilevel_).predict(mixer);
    }

    const int x = b == 0 ? c3 : (b == 1 ? (p << 7) + (c3 >> 1) : p << (8 - b));
    mixer.select_weight_set(8 * (c1 >> 5) + known + 64 * (c1 == c2) +
                                128 * (filtered_stream_type_ == kX86FilteredStream),
                            256);
    mixer.select_weight_set(8 * c1 + (b >= 2 ? p >> (b - 2) : c2 >> 6), 2048);
    mixer.select_weight_set((c2 >> 3) + (c1 & 0xE0), 256);
    mixer.select_weight_set(4 * p + (c1 >> 6), 1024);
    mixer.select_weight_set((c1 >> 5) + 8 * (c2 >> 5) + (c3 & 0xC0), 256);
    mixer.select_weight_set((c1 >> 5) + 8 * (c2 >> 5) + 256 * std::min(b, 5) + (x & 0xC0), 1536);
    mixer.select_weight_set(256 * b + (((p << (8 - b)) + (c1 >> b)) & 0xFF), 2048);
  }
  return mixer.predict(y);
}

}  // namespace tolvu
