#pragma once
#include <cstdint>

// Adaptive counts for the space-or-line-break decisions of EOL coding.
namespace tolvu {

inline constexpr int kEolContextCount = 2520;

struct EolModel {
  int32_t n_space[kEolContextCount];
  int32_t n_break[kEolContextCount];

  EolModel() { reset(); }
  void reset() {
    for (int i = 0; i < kEolContextCount; ++i) n_space[i] = n_break[i] = 1;
  }
  // Counts grow by 4 per decision and are halved (rounding up) once their
  // sum passes 0x7FFF.
  void update(int context, int bit) {
    int32_t& space = n_space[context];
    int32_t& line_break = n_break[context];
    if (bit) {
      line_break += 4;
    } else {
      space += 4;
    }
    if (space + line_break > 0x7FFF) {
      space = (space + 1) / 2;
      line_break = (line_break + 1) / 2;
    }
  }
};

// The decision context of a space or line break between prev and next, on a
// line of which line_length characters precede it; -1 when the character
// is no decision (next must be 'a'..'z'; prev 'a'..'z', '.', ',' or '\''):
//
//   (min(L, 80) / 5) * 80 + ((q - 'a') / 2) * 5 + 85 + (next - 32) / 32
//
// where q is prev with ',' read as 0x7B and '.' and '\'' as 0x7D. Contexts
// run from 87 to 1437.
int eol_context(int prev, int next, int64_t line_length);

}  // namespace tolvu
