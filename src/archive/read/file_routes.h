#pragma once
// How each stored file goes through one extraction, test or listing to a
// stream, decided once, before anything is decoded, from the plan and what
// is selected: a pure function, so that every way a file can take is seen
// (and tested) in one place.
#include <cstddef>
#include <vector>

#include "archive/layout/header.h"
#include "archive/layout/layout.h"

namespace tolvu {

struct FileRoute {
  bool wanted = false;          // restored (or tested) by this run
  bool needed = false;          // decoded: wanted, or read by a needed file
  bool read_by_others = false;  // a needed copy or shared run is restored from its bytes
  // Put together from parts, once all are in: several pieces, a stored
  // form, shared runs, read by others, written to a stream, or kept for
  // another machine's join while restored here too.
  bool pieced = false;
  bool repeated = false;  // wanted, and another wanted file lands on the same path
  // Its pieces are written straight into its output as they are decoded:
  // a plain file in pieces that is restored, nothing else.
  bool direct = false;
};

struct RouteChoices {
  bool test_only = false;
  bool to_stream = false;
  bool joins_pieces = false;  // files put together from pieces other runs left
  // Per file (empty: none): pieces are kept for another machine's join.
  const std::vector<char>* exported = nullptr;
};

std::vector<FileRoute> routes_of(const ReadPlan& plan, const Header& header, const std::vector<bool>& wanted,
                                 const RouteChoices& choices);

}  // namespace tolvu
