// SSE2 body of the mixer loops, eight 16-bit lanes per step.
#include "components/neural_mixer_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <utility>

namespace tolvu {

namespace {

int32_t dot_product_sse2(const int16_t* x, const int16_t* w, int n) {
  const int r = (n + 7) & ~7;
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < r; i += 8) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i));
    // pmaddwd forms the pair sums with 32-bit wrap-around (two products of
    // -32768 * -32768 give 0x80000000), exactly as the definition does.
    sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(a, b), 8));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}

void train_weights_sse2(const int16_t* x, int16_t* w, int n, int err) {
  const int r = (n + 7) & ~7;
  const __m128i e = _mm_set1_epi16(static_cast<int16_t>(err));
  const __m128i one = _mm_set1_epi16(1);
  for (int i = 0; i < r; i += 8) {
    __m128i* wp = reinterpret_cast<__m128i*>(w + i);
    const __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i a = _mm_adds_epi16(xi, xi);
    const __m128i d = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(a, e), one), 1);
    _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), d));
  }
}

// The multi-set loops take up to kGroup sets per pass, each with its own
// accumulator or error in a register; more sets take further passes. The
// per-set steps are unrolled at compile time, with constant indices, so that
// the compiler keeps every accumulator and row pointer in its own register.
constexpr int kGroup = 8;

template <int K, typename F>
inline void unrolled(F&& f) {
  [&]<int... J>(std::integer_sequence<int, J...>) { (f(std::integral_constant<int, J>{}), ...); }
  (std::make_integer_sequence<int, K>{});
}

inline int32_t horizontal_sum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// Leaves the lane-wise accumulators in partial; the caller adds their lanes,
// from memory, because compilers keep the accumulators in place across the
// loop only when the loop ends in plain stores.
template <int K>
void dot_group(const int16_t* x, const int16_t* const* rows, int r, __m128i* partial) {
  __m128i sum[K];
  const int16_t* w[K];
  unrolled<K>([&](auto j) {
    sum[j] = _mm_setzero_si128();
    w[j] = rows[j];
  });
  for (int i = 0; i < r; i += 8) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    unrolled<K>([&](auto j) {
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(w[j] + i));
      sum[j] = _mm_add_epi32(sum[j], _mm_srai_epi32(_mm_madd_epi16(a, b), 8));
    });
  }
  unrolled<K>([&](auto j) { _mm_store_si128(partial + j, sum[j]); });
}

template <int K>
void train_group(const int16_t* x, int16_t* const* rows, const int32_t* errs, int r) {
  __m128i e[K];
  int16_t* w[K];
  unrolled<K>([&](auto j) {
    w[j] = rows[j];
    e[j] = _mm_set1_epi16(static_cast<int16_t>(errs[j]));
  });
  const __m128i one = _mm_set1_epi16(1);
  for (int i = 0; i < r; i += 8) {
    const __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i a = _mm_adds_epi16(xi, xi);
    unrolled<K>([&](auto j) {
      __m128i* wp = reinterpret_cast<__m128i*>(w[j] + i);
      const __m128i d = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(a, e[j]), one), 1);
      _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), d));
    });
  }
}

using DotGroup = void (*)(const int16_t*, const int16_t* const*, int, __m128i*);
using TrainGroup = void (*)(const int16_t*, int16_t* const*, const int32_t*, int);
constexpr DotGroup kDotGroups[kGroup + 1] = {nullptr,      dot_group<1>, dot_group<2>, dot_group<3>, dot_group<4>,
                                             dot_group<5>, dot_group<6>, dot_group<7>, dot_group<8>};
constexpr TrainGroup kTrainGroups[kGroup + 1] = {nullptr,        train_group<1>, train_group<2>,
                                                 train_group<3>, train_group<4>, train_group<5>,
                                                 train_group<6>, train_group<7>, train_group<8>};

void dot_products_sse2(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out) {
  const int r = (n + 7) & ~7;
  for (int j = 0; j < count; j += kGroup) {
    const int k = count - j < kGroup ? count - j : kGroup;
    __m128i partial[kGroup];
    kDotGroups[k](x, rows + j, r, partial);
    for (int g = 0; g < k; ++g) out[j + g] = horizontal_sum(partial[g]);
  }
}

void train_rows_sse2(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n) {
  const int r = (n + 7) & ~7;
  for (int j = 0; j < count; j += kGroup) {
    const int k = count - j < kGroup ? count - j : kGroup;
    kTrainGroups[k](x, rows + j, errs + j, r);
  }
}

const MixerKernels kSse2Kernels = {"sse2", dot_product_sse2, train_weights_sse2, dot_products_sse2, train_rows_sse2};

}  // namespace

const MixerKernels* detail::sse2_mixer_kernels() { return &kSse2Kernels; }

}  // namespace tolvu

#else

namespace tolvu {
const MixerKernels* detail::sse2_mixer_kernels() { return nullptr; }
}  // namespace tolvu

#endif
