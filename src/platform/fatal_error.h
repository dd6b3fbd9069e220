#pragma once
#include <stdexcept>
#include <string>

namespace tolvu {

// A failure after which the coded stream cannot go on (no temporary file
// for a filter, say). Thrown up to the archive layer, which reports the
// message as it is and ends the run.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tolvu
