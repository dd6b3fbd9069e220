#include "wrt/eol_model.h"

namespace tolvu {

int eol_context(int prev, int next, int64_t line_length) {
  if (next < 'a' || next > 'z') return -1;
  int q = prev;
  if (prev == ',') {
    q = 0x7B;
  } else if (prev == '.' || prev == '\'') {
    q = 0x7D;
  } else if (prev < 'a' || prev > 'z') {
    return -1;
  }
  // Both sides count lines so that the length is never negative; clamping
  // keeps a damaged stream inside the table.
  const int length = line_length < 0 ? 0 : (line_length > 80 ? 80 : static_cast<int>(line_length));
  return (length / 5) * 80 + ((q - 'a') / 2) * 5 + 85 + (next - 32) / 32;
}

}  // namespace tolvu
