// Arbitrary bytes as a plan file and as a coded segment of it: a plan is
// refused, or read whole and written back to the same bytes' meaning; a
// segment is refused or taken, never read past its plan's bounds.
#include <cstdio>
#include <memory>
#include <string>

#include "archive/write/segment_join.h"
#include "archive/write/write_plan.h"
#include "fuzz/entries/fuzz_entries.h"

namespace tolvu::fuzz {

std::string plan_entry(Input data) {
  // The first two bytes say where the plan ends and a segment file begins.
  if (data.size() < 2) return "";
  const size_t split = std::min<size_t>(data.size() - 2, size_t{data[0]} | (size_t{data[1]} << 8));
  const Input plan_bytes = data.subspan(2, split);
  const Input segment = data.subspan(2 + split);
  WritePlan plan;
  std::string why;
  if (parse_plan(plan_bytes, plan, why) != PlanStatus::ok) return "";
  WritePlan again;
  const std::vector<uint8_t> written = serialize_plan(plan);
  if (parse_plan(written, again, why) != PlanStatus::ok) return "a plan read did not read again: " + why + "\n";
  if (!(again == plan)) return "a plan read came back different\n";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  if (!file) return "";
  if (!segment.empty() && std::fwrite(segment.data(), 1, segment.size(), file.get()) != segment.size()) return "";
  std::rewind(file.get());
  CheckedSegment checked;
  if (check_segment_file(file.get(), plan, plan_identity(plan_bytes), checked, why) &&
      checked.segment >= plan.segments.size()) {
    return "a segment taken for one its plan does not have\n";
  }
  return "";
}

}  // namespace tolvu::fuzz
