// AVX2 body of the mixer loops, sixteen 16-bit lanes per step. The arrays are
// only 16-byte aligned and their length only a multiple of 8, so the loads are
// unaligned and an odd block of eight takes one 128-bit step at the end.
#include "components/neural_mixer_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <utility>

namespace tolvu {

namespace {

int32_t dot_product_avx2(const int16_t* x, const int16_t* w, int n) {
  const int r = (n + 7) & ~7;
  __m256i sum = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= r; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    sum = _mm256_add_epi32(sum, _mm256_srai_epi32(_mm256_madd_epi16(a, b), 8));
  }
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  if (i < r) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i));
    s = _mm_add_epi32(s, _mm_srai_epi32(_mm_madd_epi16(a, b), 8));
  }
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

void train_weights_avx2(const int16_t* x, int16_t* w, int n, int err) {
  const int r = (n + 7) & ~7;
  const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(err));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= r; i += 16) {
    __m256i* wp = reinterpret_cast<__m256i*>(w + i);
    const __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    const __m256i a = _mm256_adds_epi16(xi, xi);
    const __m256i d = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(a, e), one), 1);
    _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), d));
  }
  if (i < r) {
    __m128i* wp = reinterpret_cast<__m128i*>(w + i);
    const __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i a = _mm_adds_epi16(xi, xi);
    const __m128i d =
        _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(a, _mm256_castsi256_si128(e)), _mm256_castsi256_si128(one)), 1);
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

// Leaves the eight lane-wise accumulators in partial (sets K and above zero):
// the reduction is done by the caller, from memory, because compilers keep
// the accumulators in place across the loop only when the loop ends in plain
// stores.
template <int K>
void dot_group(const int16_t* x, const int16_t* const* rows, int r, __m256i* partial) {
  __m256i sum[kGroup];
  const int16_t* w[K];
  unrolled<kGroup>([&](auto j) { sum[j] = _mm256_setzero_si256(); });
  unrolled<K>([&](auto j) { w[j] = rows[j]; });
  int i = 0;
  if (r & 8) {  // an odd block of eight goes first, in 128-bit steps
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
    unrolled<K>([&](auto j) {
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(w[j]));
      sum[j] = _mm256_zextsi128_si256(_mm_srai_epi32(_mm_madd_epi16(a, b), 8));
    });
    i = 8;
  }
  for (; i < r; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    unrolled<K>([&](auto j) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[j] + i));
      sum[j] = _mm256_add_epi32(sum[j], _mm256_srai_epi32(_mm256_madd_epi16(a, b), 8));
    });
  }
  unrolled<kGroup>([&](auto j) { _mm256_store_si256(partial + j, sum[j]); });
}

// out[j] = the sum of the lanes of partial[j], for all eight j.
inline void store_sums(const __m256i* partial, int32_t* out) {
  const __m256i q0 = _mm256_hadd_epi32(_mm256_hadd_epi32(partial[0], partial[1]),
                                       _mm256_hadd_epi32(partial[2], partial[3]));
  const __m256i q1 = _mm256_hadd_epi32(_mm256_hadd_epi32(partial[4], partial[5]),
                                       _mm256_hadd_epi32(partial[6], partial[7]));
  // Each 128-bit half of q0 holds one partial sum of each of sets 0..3, q1 of 4..7.
  const __m256i total = _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20),
                                         _mm256_permute2x128_si256(q0, q1, 0x31));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), total);
}

template <int K>
void train_group(const int16_t* x, int16_t* const* rows, const int32_t* errs, int r) {
  __m256i e[K];
  int16_t* w[K];
  unrolled<K>([&](auto j) {
    w[j] = rows[j];
    e[j] = _mm256_set1_epi16(static_cast<int16_t>(errs[j]));
  });
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= r; i += 16) {
    const __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    const __m256i a = _mm256_adds_epi16(xi, xi);
    unrolled<K>([&](auto j) {
      __m256i* wp = reinterpret_cast<__m256i*>(w[j] + i);
      const __m256i d = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(a, e[j]), one), 1);
      _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), d));
    });
  }
  if (i < r) {
    const __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i a = _mm_adds_epi16(xi, xi);
    const __m128i one128 = _mm256_castsi256_si128(one);
    unrolled<K>([&](auto j) {
      __m128i* wp = reinterpret_cast<__m128i*>(w[j] + i);
      const __m128i d = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(a, _mm256_castsi256_si128(e[j])), one128), 1);
      _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), d));
    });
  }
}

using DotGroup = void (*)(const int16_t*, const int16_t* const*, int, __m256i*);
using TrainGroup = void (*)(const int16_t*, int16_t* const*, const int32_t*, int);
constexpr DotGroup kDotGroups[kGroup + 1] = {nullptr,      dot_group<1>, dot_group<2>, dot_group<3>, dot_group<4>,
                                             dot_group<5>, dot_group<6>, dot_group<7>, dot_group<8>};
constexpr TrainGroup kTrainGroups[kGroup + 1] = {nullptr,        train_group<1>, train_group<2>,
                                                 train_group<3>, train_group<4>, train_group<5>,
                                                 train_group<6>, train_group<7>, train_group<8>};

void dot_products_avx2(const int16_t* x, const int16_t* const* rows, int count, int n, int32_t* out) {
  const int r = (n + 7) & ~7;
  for (int j = 0; j < count; j += kGroup) {
    const int k = count - j < kGroup ? count - j : kGroup;
    __m256i partial[kGroup];
    kDotGroups[k](x, rows + j, r, partial);
    store_sums(partial, out + j);
  }
}

void train_rows_avx2(const int16_t* x, int16_t* const* rows, const int32_t* errs, int count, int n) {
  const int r = (n + 7) & ~7;
  for (int j = 0; j < count; j += kGroup) {
    const int k = count - j < kGroup ? count - j : kGroup;
    kTrainGroups[k](x, rows + j, errs + j, r);
  }
}

const MixerKernels kAvx2Kernels = {"avx2", dot_product_avx2, train_weights_avx2, dot_products_avx2, train_rows_avx2};

}  // namespace

const MixerKernels* detail::avx2_mixer_kernels() { return &kAvx2Kernels; }

}  // namespace tolvu

#else

namespace tolvu {
const MixerKernels* detail::avx2_mixer_kernels() { return nullptr; }
}  // namespace tolvu

#endif
