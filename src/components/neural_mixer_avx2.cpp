// AVX2 body of the mixer loops, sixteen 16-bit lanes per step. The arrays are
// only 16-byte aligned and their length only a multiple of 8, so the loads are
// unaligned and an odd block of eight takes one 128-bit step at the end.
#include "components/neural_mixer_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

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
    const __m128i d = _mm_srai_epi16(
        _mm_adds_epi16(_mm_mulhi_epi16(a, _mm256_castsi256_si128(e)), _mm256_castsi256_si128(one)), 1);
    _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), d));
  }
}

const MixerKernels kAvx2Kernels = {"avx2", dot_product_avx2, train_weights_avx2};

}  // namespace

const MixerKernels* detail::avx2_mixer_kernels() { return &kAvx2Kernels; }

}  // namespace tolvu

#else

namespace tolvu {
const MixerKernels* detail::avx2_mixer_kernels() { return nullptr; }
}  // namespace tolvu

#endif
