/*
 * Weighs what level_memory_mb gives for a level against the machine's physical memory: needing
 * more ends in a problem and false, needing over half only in an info line.
 */
#include "archive/run/level_check.h"

#include "codec/level_memory.h"
#include "platform/machine.h"
#include "platform/report.h"

namespace tolvu {

bool memory_suffices(int level, const std::string& archive_name, const char* consequence, ArchiveEvents& events) {
  const int64_t physical = static_cast<int64_t>(platform::physical_memory_bytes());
  const int64_t needed = int64_t{level_memory_mb(level)} << 20;
  // A physical size of 0 skips both tests, so the run goes ahead.
  if (physical > 0 && needed > physical) {
    events.problem(make_problem(ErrorCode::level_memory, archive_name, level, level_memory_mb(level), physical >> 20,
                                consequence));
    return false;
  }
  if (physical > 0 && needed > physical / 2) {
    events.info(format_message("level %d will use up to %d MB of the %lld MB of this machine", level,
                               level_memory_mb(level), static_cast<long long>(physical >> 20)));
  }
  return true;
}

}  // namespace tolvu
