#pragma once
#include <cstdint>

// Number formats shared by every model: 12-bit probabilities (0..4095), the
// logit domain (-2047..2047, log-odds in units of 1/256), a 16*log2 table and
// the shared context hash. The tables are built once, at start-up.
namespace tolvu {

namespace detail {
extern const int32_t kLogisticKnots[33];
extern int16_t logit_table[4096];
extern uint8_t log16_table[65536];
}  // namespace detail

// Piecewise-linear logistic through 33 knots, 128 logit units apart.
inline int logistic(int x) {
  if (x > 2047) return 4095;
  if (x < -2047) return 0;
  const int i = (x >> 7) + 16;
  const int w = x & 127;
  return (detail::kLogisticKnots[i] * (128 - w) + detail::kLogisticKnots[i + 1] * w + 64) >> 7;
}

inline int logit(int p) { return detail::logit_table[p]; }
inline int log16(int x) { return detail::log16_table[x]; }

inline uint32_t combine_hash(uint32_t a, uint32_t b = 0xFFFFFFFFu, uint32_t c = 0xFFFFFFFFu,
                             uint32_t d = 0xFFFFFFFFu, uint32_t e = 0xFFFFFFFFu) {
  const uint32_t h = a * 200002979u + b * 30005491u + c * 50004239u + d * 70004807u + e * 110002499u;
  return h ^ (h >> 9) ^ (a >> 2) ^ (b >> 3) ^ (c >> 4) ^ (d >> 5) ^ (e >> 6);
}

}  // namespace tolvu
