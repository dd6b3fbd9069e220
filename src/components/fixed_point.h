#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// Number formats shared by every model: 12-bit probabilities (0..4095), the
// logit domain (-2047..2047, log-odds in units of 1/256), a 16*log2 table and
// the shared context hash. The tables are built at compile time: immutable,
// so every coded stream may read them at once.
namespace tolvu {

namespace detail {

inline constexpr int32_t kLogisticKnots[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                               310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                               3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

constexpr int logistic(int x) {
  if (x > 2047) return 4095;
  if (x < -2047) return 0;
  const int i = (x >> 7) + 16;
  const int w = x & 127;
  return (kLogisticKnots[i] * (128 - w) + kLogisticKnots[i + 1] * w + 64) >> 7;
}

// logit(p) is the smallest x whose logistic reaches p.
constexpr std::array<int16_t, 4096> make_logit_table() {
  std::array<int16_t, 4096> table{};
  int next = 0;
  for (int x = -2047; x <= 2047; ++x) {
    const int v = logistic(x);
    for (int j = next; j <= v; ++j) table[static_cast<std::size_t>(j)] = static_cast<int16_t>(x);
    next = v + 1;
  }
  table[4095] = 2047;
  return table;
}

// 16 * log2(x) in a byte, summed from the series of 1/d.
constexpr std::array<uint8_t, 65536> make_log16_table() {
  std::array<uint8_t, 65536> table{};
  uint32_t b = 14155776u;
  uint32_t d = 3;
  for (std::size_t x = 2; x < 65536; ++x) {
    b += 774541002u / d;
    table[x] = static_cast<uint8_t>(b >> 24);
    d += 2;
  }
  return table;
}

extern const std::array<int16_t, 4096> logit_table;
extern const std::array<uint8_t, 65536> log16_table;

}  // namespace detail

// Piecewise-linear logistic through 33 knots, 128 logit units apart.
inline int logistic(int x) { return detail::logistic(x); }
inline int logit(int p) { return detail::logit_table[static_cast<std::size_t>(p)]; }
inline int log16(int x) { return detail::log16_table[static_cast<std::size_t>(x)]; }

inline uint32_t combine_hash(uint32_t a, uint32_t b = 0xFFFFFFFFu, uint32_t c = 0xFFFFFFFFu, uint32_t d = 0xFFFFFFFFu,
                             uint32_t e = 0xFFFFFFFFu) {
  const uint32_t h = a * 200002979u + b * 30005491u + c * 50004239u + d * 70004807u + e * 110002499u;
  return h ^ (h >> 9) ^ (a >> 2) ^ (b >> 3) ^ (c >> 4) ^ (d >> 5) ^ (e >> 6);
}

}  // namespace tolvu
