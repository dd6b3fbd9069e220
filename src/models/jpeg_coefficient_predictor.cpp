#include "models/jpeg_coefficient_predictor.h"

#include <algorithm>
#include <array>

#include "coder/coding_state.h"
#include "components/bit_history.h"
#include "components/fixed_point.h"

namespace tolvu {

namespace {

struct ZigzagPosition {
  uint8_t column;
  uint8_t row;
};

// Column and row of each zigzag position: along the anti-diagonals, upwards
// on even ones and downwards on odd ones (position 1 is column 1 of row 0).
constexpr std::array<ZigzagPosition, 64> make_zigzag() {
  std::array<ZigzagPosition, 64> table{};
  int k = 0;
  for (int d = 0; d < 15; ++d) {
    const int low = d < 8 ? 0 : d - 7;
    const int high = d < 8 ? d : 7;
    for (int i = 0; i <= high - low; ++i) {
      const int row = d % 2 == 0 ? high - i : low + i;
      table[k++] = {static_cast<uint8_t>(d - row), static_cast<uint8_t>(row)};
    }
  }
  return table;
}

constexpr std::array<ZigzagPosition, 64> kZigzag = make_zigzag();
static_assert(kZigzag[1].column == 1 && kZigzag[1].row == 0);
static_assert(kZigzag[2].column == 0 && kZigzag[2].row == 1);
static_assert(kZigzag[3].column == 0 && kZigzag[3].row == 2);
static_assert(kZigzag[63].column == 7 && kZigzag[63].row == 7);

inline uint32_t u32(int32_t x) { return static_cast<uint32_t>(x); }

}  // namespace

JpegCoefficientPredictor::JpegCoefficientPredictor(StreamContext& stream)
    : stream_(stream),
      slots_(uint32_t{65536} << stream_.settings.level),
      mixer_(32, 800, 4, 0),
      refiner1_(1024),
      refiner2_(65536) {}

void JpegCoefficientPredictor::compute_contexts(const JpegDecoderState& d, int32_t ci, uint32_t prefix, int comp,
                                                int coef) {
  const uint32_t key = u32(ci < 64 ? (ci >> 4) + 128 : ci >> 4);
  const uint32_t mcu = u32(d.mcu_coefs);
  const uint32_t row = mcu * u32(d.mcus_per_row);
  const uint32_t s1 = u32(d.symbols[0]), s2 = u32(d.symbols[1]), s3 = u32(d.symbols[2]);
  const int32_t z3 = d.size_sum_history[2];
  const uint32_t c = u32(coef);
  const ZigzagPosition zz = kZigzag[ci & 63];

  uint32_t* v = context_values_;
  v[0] = combine_hash(1, prefix, u32(ci >> 2), u32(std::min(ci & 63, 3)));
  v[1] = combine_hash(2, prefix, key >> 4, d.history(mcu));
  v[2] = combine_hash(3, prefix, key >> 4, d.history(row));
  v[3] = combine_hash(4, prefix, u32(log16(z3 & 0xFFFF)), c);
  v[4] = combine_hash(5, prefix, c, u32(d.mcu_column >> 3));
  v[5] = combine_hash(6, prefix, c, u32(d.mcu_column >> 1));
  v[6] = combine_hash(7, prefix, s1, key);
  v[7] = combine_hash(8, prefix, s1, s2);
  v[8] = combine_hash(9, prefix, s1, s2, s3);
  v[9] = combine_hash(10, prefix, u32(d.size_sum >> 4), u32(ci));
  v[10] = combine_hash(11, prefix, key, d.history(1));
  v[11] = combine_hash(12, prefix, u32(d.last_dc));
  v[12] = combine_hash(13, prefix, s1, c);
  v[13] = combine_hash(14, prefix, s1, s2, c);
  v[14] = combine_hash(15, prefix, u32(ci >> 3), u32(z3 >> 3));
  v[15] = combine_hash(16, prefix, d.code_hash);
  v[16] = combine_hash(17, prefix, c, d.code_hash);
  v[17] = combine_hash(18, prefix, zz.column, u32(comp));
  v[18] = combine_hash(19, prefix, zz.row, u32(comp));
}

// Per bit:
//   1. the bit histories used last learn coded_bit; the private mixer trains
//   2. at the first bit of a code and every third code bit after it, the 19
//      contexts are renewed and looked up; in between the references move to
//      the state of the next bit within the same slot
//   3. each state gives an input through its adaptive table; three weight
//      sets (none, coefficient, position in the MCU) are mixed
//   4. two refiners by code prefix and by coefficient; one input goes out
void JpegCoefficientPredictor::predict(const JpegDecoderState& d, int y, NeuralMixer& out) {
  if (refs_set_) {
    for (uint8_t* ref : state_refs_) *ref = static_cast<uint8_t>(next_state(*ref, y));
  }
  mixer_.learn(y);

  // The decoder keeps coef_index inside the MCU; the bound is rechecked here
  // because it indexes a table and selects weight sets.
  const int32_t ci = static_cast<uint32_t>(d.coef_index) < JpegDecoderState::kMaxMcuCoefs ? d.coef_index : 0;
  const int comp = d.block_component[ci >> 6];
  const int coef = 64 * comp + (ci & 63);
  const uint32_t lead = d.code_length >= 0 && d.code_length < 32 ? uint32_t{1} << d.code_length : 0;
  const uint32_t prefix = lead | d.code_bits;

  if (++bit_phase_ > 2 || d.code_length == 0) bit_phase_ = 0;
  if (bit_phase_ == 0) compute_contexts(d, ci, prefix, comp, coef);

  mixer_.add_input(128);
  const uint32_t last_bit = d.code_bits & 1;
  for (int i = 0; i < kContexts; ++i) {
    if (bit_phase_ == 0) {
      state_refs_[i] = slots_.lookup(context_values_[i]);
    } else if (bit_phase_ == 1) {
      state_refs_[i] += 1 + 3 * last_bit;
    } else {
      state_refs_[i] += 1 + last_bit;
    }
    const int q = state_tables_[i].learn_then_lookup(*state_refs_[i], y);
    mixer_.add_input(logit(q >> 4));
  }
  refs_set_ = true;

  // The coefficient range is 64, not 256: for components 1 to 3 its sets
  // overlap those of the position range; every set stays below 705 of 800.
  mixer_.select_weight_set(0, 1);
  mixer_.select_weight_set(coef, 64);
  mixer_.select_weight_set(ci, JpegDecoderState::kMaxMcuCoefs);
  const int p0 = mixer_.predict(y);
  const int p1 = refiner1_.refine(logit(p0), static_cast<int>(prefix & 1023), y);
  const int p2 = refiner2_.refine(logit(p1), 256 * coef + static_cast<int>(prefix & 255), y);
  out.add_input(logit(p2));
}

}  // namespace tolvu
