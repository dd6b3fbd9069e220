// How each file goes through a run, decided from the plan alone.
#include "archive/read/file_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvu {
namespace {

// Four files: 0 in two pieces, 1 a copy of 0, 2 with a shared run from 3,
// 3 in one piece; 4 has the same name as 3.
ReadPlan four_files() {
  ReadPlan plan;
  plan.files = 5;
  plan.pieces_of = {{{0, 0}, {1, 0}}, {}, {{0, 1}}, {{1, 1}}, {{1, 2}}};
  plan.copies = {{1, 0, 0, 0644, 0, 0}};
  plan.copy_of = {-1, 0, -1, -1, -1};
  plan.shares = {{2, 10, 5, 3, 0}};
  plan.shares_of = {{}, {}, {0}, {}, {}};
  plan.form_of.assign(5, -1);
  return plan;
}

Header names() {
  Header header;
  header.entries = {{10, "a"}, {10, "b"}, {15, "c"}, {5, "d"}, {5, "./d"}};
  return header;
}

struct Case {
  const char* what;
  std::vector<bool> wanted;
  RouteChoices choices;
  // Per file: N needed, R read by others, P pieced (put together from parts
  // when it is needed), D direct, S repeated.
  std::vector<std::string> expected;
};

TEST(FileRoutes, EachFileTakesTheWayItsPlanAndTheRunGive) {
  const std::vector<char> exported_first = {1, 0, 0, 0, 0};
  const std::vector<Case> cases = {
      {"all", {true, true, true, true, true}, {}, {"NRP", "N", "NP", "NRPS", "NS"}},
      {"a file in pieces alone goes straight to its output",
       {true, false, false, false, false},
       {},
       {"NPD", "", "P", "", ""}},
      {"a copy needs its source", {false, true, false, false, false}, {}, {"NRP", "N", "P", "", ""}},
      {"a shared run needs its source", {false, false, true, false, false}, {}, {"P", "", "NP", "NRP", ""}},
      {"a test writes nothing straight",
       {true, false, false, false, false},
       {true, false, false, nullptr},
       {"NP", "", "P", "", ""}},
      {"to a stream every file is put together, no name repeats",
       {true, false, false, true, true},
       {false, true, false, nullptr},
       {"NP", "", "P", "NP", "NP"}},
      {"a piece kept for another machine",
       {true, false, false, false, false},
       {false, false, false, &exported_first},
       {"NP", "", "P", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<FileRoute> routes = routes_of(four_files(), names(), c.wanted, c.choices);
    ASSERT_EQ(routes.size(), c.expected.size());
    for (size_t f = 0; f < routes.size(); ++f) {
      std::string got;
      if (routes[f].needed) got += 'N';
      if (routes[f].read_by_others) got += 'R';
      if (routes[f].pieced) got += 'P';
      if (routes[f].direct) got += 'D';
      if (routes[f].repeated) got += 'S';
      EXPECT_EQ(got, c.expected[f]) << "file " << f;
      EXPECT_EQ(routes[f].wanted, c.wanted[f]);
    }
  }
}

}  // namespace
}  // namespace tolvu
