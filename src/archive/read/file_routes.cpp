#include "archive/read/file_routes.h"

#include <filesystem>
#include <string>
#include <unordered_map>

namespace tolvu {

namespace {

// Per file: selected, and another selected file lands on the same path.
// The later copy is then compared with the earlier one, which must be
// complete by then, as a single stream guarantees by its order; streams
// decoded at once would race for the path instead.
void mark_repeated(const Header& header, std::vector<FileRoute>& routes) {
  std::unordered_map<std::string, size_t> first;
  for (size_t f = 0; f < header.entries.size(); ++f) {
    if (!routes[f].wanted) continue;
    const auto [at, added] = first.emplace(std::filesystem::path(header.entries[f].name).lexically_normal().string(),
                                           f);
    if (!added) routes[f].repeated = routes[at->second].repeated = true;
  }
}

}  // namespace

std::vector<FileRoute> routes_of(const ReadPlan& plan, const Header& header, const std::vector<bool>& wanted,
                                 const RouteChoices& choices) {
  std::vector<FileRoute> routes(header.entries.size());
  for (size_t f = 0; f < routes.size() && f < wanted.size(); ++f) routes[f].wanted = wanted[f];
  const auto exported = [&](size_t f) {
    return choices.exported && !choices.exported->empty() && (*choices.exported)[f];
  };
  // Files restored from the bytes of others (copies, shared runs) need
  // those decoded too; their sources come before them, so one pass from
  // the end finds every file that is read.
  for (size_t f = plan.files; f-- > 0;) {
    FileRoute& route = routes[f];
    if (route.wanted) route.needed = true;
    if (!route.needed) continue;
    if (const IndexedCopy* copy = plan.copy(f))
      routes[copy->source].needed = routes[copy->source].read_by_others = true;
    if (plan.has_shares(f)) {
      for (const size_t i : plan.shares_of[f]) {
        FileRoute& source = routes[plan.shares[i].source];
        source.needed = source.read_by_others = true;
      }
    }
  }
  for (size_t f = 0; f < plan.files; ++f) {
    FileRoute& route = routes[f];
    // To a stream, every file is written out once all of it is decoded and
    // checked, in storing order, from its parts.
    route.pieced = plan.pieces_of[f].size() > 1 || plan.form(f) || plan.has_shares(f) || route.read_by_others ||
                   (choices.to_stream && route.wanted);
    // A piece kept for another machine is decoded into its file there, and
    // a file restored here as well is put together from it.
    if (exported(f) && route.needed) route.pieced = true;
  }
  if (!choices.to_stream) mark_repeated(header, routes);
  // The rest are put together from parts: a stored form or shared runs are
  // rebuilt from them, other files read them, an existing file is compared
  // in order, a name that repeats waits for the earlier file, and a test
  // writes nothing.
  for (size_t f = 0; f < plan.files; ++f) {
    FileRoute& route = routes[f];
    route.direct = route.wanted && !choices.test_only && !choices.to_stream && plan.pieces_of[f].size() >= 2 &&
                   !plan.form(f) && !plan.has_shares(f) && !route.read_by_others && !route.repeated &&
                   !choices.joins_pieces && !exported(f);
  }
  return routes;
}

}  // namespace tolvu
