#pragma once
#include <cstdint>

#include "components/lagged_random.h"

// A BitHistoryState is one byte summarising the bits seen in a context: the
// exact sequence for short histories, counts (and often the last bit) for
// longer ones. States 253..255 are never reached.
namespace tolvu {

using BitHistoryState = uint8_t;

extern const uint8_t kNextState[256][4];

inline int next_state(int s, int y) { return kNextState[s][y]; }
inline int zeros(int s) { return kNextState[s][2]; }
inline int ones(int s) { return kNextState[s][3]; }

// Successors above 203 are reached only with a probability that halves every
// eight states, so long one-sided runs grow ever more slowly: t is kept when
// the bits of a draw under this mask (its low 32 - (452 - t) / 8 bits) are
// all zero, else the state stays 4 below. 0 for the successors that draw
// nothing.
constexpr uint32_t successor_draw_mask(int t) { return t > 203 ? 0xFFFFFFFFu >> ((452 - t) >> 3) : 0u; }

inline int advance_state(int s, int y, LaggedRandom& random) {
  const int t = kNextState[s][y];
  if (t <= 203) return t;
  const uint32_t r = random.next();
  return (r & successor_draw_mask(t)) != 0 ? t - 4 : t;
}

}  // namespace tolvu
