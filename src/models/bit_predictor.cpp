/*
 * Each bit is recorded, the models give a raw probability, and refinement follows in two stages:
 * the partial byte corrects it first, then three refiners that also see earlier bytes start from
 * that result and are averaged.
 */
#include "models/bit_predictor.h"

#include "components/fixed_point.h"

namespace tolvu {

int BitPredictor::update() {
  if (!refiners_) refiners_ = std::make_unique<Refiners>();
  CodingState& s = stream_.coding;
  const int y = s.coded_bit;

  // Recording comes before the contexts are read, so they describe the bit to be predicted, while
  // y remains the outcome just coded.
  s.record_bit(y);

  const int p0 = models_.predict_next_bit();

  Refiners& r = *refiners_;
  const int p = s.partial_byte;
  const int a1 = r.partial_byte_refiner.refine(logit(p0), p, y);
  // The refined value weighs three quarters: p0 = 1000 and a1 = 2000 give 1750.
  const int p1 = (p0 + 3 * a1) >> 2;
  const int s1 = logit(p1);
  const uint32_t c1 = s.recent_bytes & 0xFF;
  const uint32_t c2 = (s.recent_bytes >> 8) & 0xFF;
  const uint32_t c3 = (s.recent_bytes >> 16) & 0xFF;

  const int a2 = r.order1_refiner.refine(s1, static_cast<int>(c1 * 256 + static_cast<uint32_t>(p)), y);
  const uint32_t hash2 = combine_hash(c1, c2);
  const uint32_t hash3 = combine_hash(c1, c2, c3);
  const int ctx3 = static_cast<int>((hash2 & 0xFFFF) ^ static_cast<uint32_t>(p));
  const int a3 = r.order2_refiner.refine(s1, ctx3, y);
  const int ctx4 = static_cast<int>((hash3 & 0xFFFF) ^ static_cast<uint32_t>(p));
  const int a4 = r.order3_refiner.refine(s1, ctx4, y);

  // The next bit's contexts differ from these only in the bit about to be
  // coded, so both candidates' rows can be loaded while the models run.
  if (p < 128) {
    const uint32_t next = static_cast<uint32_t>(2 * p);
    r.order1_refiner.prefetch_pair(static_cast<int>(c1 * 256 + next));
    // next is even, so with bit 0 of the hash cleared this is the even row of the pair; the coming
    // bit only picks within it.
    r.order2_refiner.prefetch_pair(static_cast<int>((hash2 & 0xFFFE) ^ next));
    r.order3_refiner.prefetch_pair(static_cast<int>((hash3 & 0xFFFE) ^ next));
  }
  return (a2 + 2 * a3 + a4 + 2) >> 2;
}

}  // namespace tolvu
