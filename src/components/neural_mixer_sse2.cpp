// SSE2 body of the mixer loops, eight 16-bit lanes per step.
#include "components/neural_mixer_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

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

const MixerKernels kSse2Kernels = {"sse2", dot_product_sse2, train_weights_sse2};

}  // namespace

const MixerKernels* detail::sse2_mixer_kernels() { return &kSse2Kernels; }

}  // namespace tolvu

#else

namespace tolvu {
const MixerKernels* detail::sse2_mixer_kernels() { return nullptr; }
}  // namespace tolvu

#endif
