/*
 * Reads the steady clock, so setting the system time cannot disturb measured intervals.
 */
#include "platform/clock.h"

#include <chrono>

namespace tolvu::platform {

int64_t clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tolvu::platform
