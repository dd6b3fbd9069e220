#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "components/bit_history.h"

namespace tolvu {

// The six mixer inputs of one context, from its run input, its state s and
// the probability q16 its table gives for s: the run input, st = stretched
// probability / 4, 2h - 255 with h = q16 / 256, st * (z - o), and
// (z + o) * h - 255 * o and (z + o) * h - 255 * z, where z (o) says that s
// has seen no zeros (ones).
//
// Two bodies: the scalar one is the definition; the vector one (SSE2, which
// every x86-64 processor has) builds the six in one multiply and is proven
// equal to it by the tests.
class ContextInputs {
 public:
  ContextInputs() {
    for (int s = 0; s < 256; ++s) {
      const int z = zeros(s) == 0 ? 1 : 0;
      const int o = ones(s) == 0 ? 1 : 0;
      flags_[s] = {static_cast<int8_t>(z - o), static_cast<int8_t>(z + o), static_cast<int16_t>(255 * o),
                   static_cast<int16_t>(255 * z)};
      lanes_[s] = {
          {1, 1, 2, static_cast<int16_t>(z - o), static_cast<int16_t>(z + o), static_cast<int16_t>(z + o), 0, 0},
          {0, 0, 255, 0, static_cast<int16_t>(255 * o), static_cast<int16_t>(255 * z), 0, 0}};
    }
  }

  void write_scalar(int16_t* out, int run_input, int s, int st, int h) const {
    const StateFlags f = flags_[s];
    const int ah = f.z_plus_o * h;
    out[0] = static_cast<int16_t>(run_input);
    out[1] = static_cast<int16_t>(st);
    out[2] = static_cast<int16_t>(2 * h - 255);
    out[3] = static_cast<int16_t>(st * f.z_minus_o);
    out[4] = static_cast<int16_t>(ah - f.o255);
    out[5] = static_cast<int16_t>(ah - f.z255);
  }

#if defined(__SSE2__)
  // [run, st, h, st, h, h] * multiply - subtract, lane by lane.
  void write_sse2(int16_t* out, int run_input, int s, int st, int h) const {
    const uint32_t ust = static_cast<uint32_t>(st) << 16;
    const __m128i a = _mm_cvtsi32_si128(static_cast<int>((static_cast<uint32_t>(run_input) & 0xFFFFu) | ust));
    const __m128i bh = _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(h) | ust));
    const __m128i hh = _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(h) * 0x10001u));
    const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, bh), hh);
    const StateLanes& l = lanes_[s];
    const __m128i r = _mm_sub_epi16(_mm_mullo_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(l.multiply))),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(l.subtract)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r);
    const int32_t last_two = _mm_cvtsi128_si32(_mm_srli_si128(r, 8));
    std::memcpy(out + 4, &last_two, 4);
  }
#endif

  void write(int16_t* out, int run_input, int s, int st, int h) const {
#if defined(__SSE2__)
    write_sse2(out, run_input, s, st, h);
#else
    write_scalar(out, run_input, s, st, h);
#endif
  }

 private:
  struct StateFlags {
    int8_t z_minus_o;
    int8_t z_plus_o;
    int16_t o255;
    int16_t z255;
  };
  struct alignas(16) StateLanes {
    int16_t multiply[8];
    int16_t subtract[8];
  };

  StateFlags flags_[256];
  StateLanes lanes_[256];
};

}  // namespace tolvu
