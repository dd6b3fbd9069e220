#pragma once
#include <stdexcept>
#include <utility>

#include "tolvu/problem.h"

namespace tolvu {

// A failure after which the coded stream cannot go on (no temporary file
// for a filter, say). Thrown up to the archive layer, which reports the
// problem it carries and ends that stream.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(Problem problem) : std::runtime_error(problem.message), problem_(std::move(problem)) {}
  const Problem& problem() const { return problem_; }

 private:
  Problem problem_;
};

}  // namespace tolvu
