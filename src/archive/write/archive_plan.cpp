// The public face of a spread run: a plan read back whole and checked, and
// the coding and joining of its segments, over the writer's own calls.
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "archive/write/archive_writer.h"
#include "archive/write/segment_join.h"
#include "archive/write/write_plan.h"
#include "platform/report.h"
#include "archive/layout/layout.h"
#include "tolvu/spread.h"

namespace tolvu {

struct ArchivePlan::Held {
  WritePlan plan;
  uint64_t identity = 0;  // of the bytes it was read from: every segment carries it
};

ArchivePlan::ArchivePlan() = default;
ArchivePlan::~ArchivePlan() = default;
ArchivePlan::ArchivePlan(ArchivePlan&&) noexcept = default;
ArchivePlan& ArchivePlan::operator=(ArchivePlan&&) noexcept = default;

size_t ArchivePlan::segments() const { return held ? held->plan.segments.size() : 0; }

namespace {

// Plans larger than this are no plans tolvu writes (a million files take
// some 100 MB).
constexpr int64_t kLargestPlan = int64_t{1} << 32;

}  // namespace

Status write_plan_file(std::FILE* out, const std::string& plan_name, const std::vector<std::string>& names,
                       const CompressOptions& options, int segments, ArchiveEvents& events, bool& written) {
  return write_plan_file(out, plan_name, names, options, segments, events, written, PlanLimits{});
}

Status read_plan(std::FILE* file, const std::string& plan_name, ArchivePlan& plan, Problem& problem) {
  std::vector<uint8_t> bytes;
  uint8_t block[1 << 16];
  errno = 0;
  for (size_t got;
       (got = std::fread(block, 1, sizeof block, file)) > 0 && static_cast<int64_t>(bytes.size()) <= kLargestPlan;) {
    bytes.insert(bytes.end(), block, block + got);
  }
  if (std::ferror(file) != 0) {
    problem = make_problem(ErrorCode::plan_unusable, plan_name, 0, 0, 0, "could not be read");
    return {problem.code};
  }
  auto held = std::make_unique<ArchivePlan::Held>();
  std::string why;
  const PlanStatus status = static_cast<int64_t>(bytes.size()) > kLargestPlan ? PlanStatus::not_a_plan
                                                                              : parse_plan(bytes, held->plan, why);
  if (status != PlanStatus::ok) {
    problem = make_problem(ErrorCode::plan_unusable, plan_name, 0, 0, 0,
                           why.empty() ? std::string("not a tolvu plan") : why);
    return {problem.code};
  }
  held->identity = plan_identity(bytes);
  plan.held = std::move(held);
  return {};
}

Status code_planned_segment(const ArchivePlan& plan, size_t k, std::FILE* out, const std::string& out_name,
                            ArchiveEvents& events) {
  return code_planned_segment(plan.held->plan, plan.held->identity, k, out, out_name, events);
}

bool join_segments(const ArchivePlan& plan, const std::vector<SegmentFile>& segments, std::FILE* archive,
                   const std::string& archive_name, ArchiveEvents& events, uint64_t& end, bool indexed) {
  return join_segments(plan.held->plan, plan.held->identity, segments, archive, archive_name, events, end,
                       indexed ? segmented_layout() : catalog_layout());
}

}  // namespace tolvu
