// The longest stream the encoder can write for a file bounds what a reader
// accepts; inputs made to blow the stream up must stay within it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "wrt/wrt_encoder.h"
#include "wrt_test_support.h"

namespace tolvu::wrt_test {
namespace {

class WrtBound : public WrtEngineTest {};

TEST_F(WrtBound, WorstInputsStayWithinTheBound) {
  std::mt19937 random(7);
  std::string escapes, cases, punctuation, line_starts, noise;
  for (int i = 0; i < 3000; ++i) {
    escapes += static_cast<char>(i % 2 ? 6 : 1 + random() % 30);  // escaped bytes and control bytes
    cases += (i % 3 == 0) ? "A" : (i % 3 == 1 ? "bC" : ".");      // case flags on one-letter words
    punctuation += "a,";                                          // a dropped-space pair per comma
    line_starts += "x\nY\n";                                      // a line-start space per line
    noise += static_cast<char>(random());
  }
  for (const bool pure : {true, false}) {
    for (const std::string& input : {escapes, cases, punctuation, line_starts, noise}) {
      engine().set_options();
      if (!pure) engine().set_wrt_options(engine().wrt_options() & ~kOptionPureText);
      const Bytes stream = encode(bytes_of(input));
      EXPECT_LE(static_cast<int64_t>(stream.size()), largest_wrt_stream(static_cast<int64_t>(input.size())))
          << "input of " << input.size() << " bytes gave " << stream.size();
    }
  }
}

}  // namespace
}  // namespace tolvu::wrt_test
