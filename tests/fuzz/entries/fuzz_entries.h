#pragma once
// The entry functions of the fuzz targets, as plain functions: each libFuzzer
// target in targets/ calls one, and the regression test replays the kept
// inputs through the same one. Each starts from fresh state (a codec, an
// engine, a scratch directory of its own) and returns what went wrong, empty
// when nothing did. Library code reporting a problem with its input is not a
// finding; a crash, a sanitizer report, a write outside the scratch directory
// or a round trip that does not give back its input is.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tolvu::fuzz {

using Input = std::span<const uint8_t>;

// Arbitrary bytes extracted as an archive into a scratch directory, then
// listed and tested; nothing may appear outside the scratch directory.
std::string extract_entry(Input data);
// Files of arbitrary contents and names compressed at level 0, 1 or 4,
// twice (the same bytes both times), and extracted back unchanged.
std::string round_trip_entry(Input data);
// Arbitrary bytes as an x86-transformed stream, read whole from a file and
// through the level-0 coder as extraction reads it.
std::string x86_decoder_entry(Input data);
// Arbitrary bytes as a WRT stream with a small test dictionary, read whole,
// through a file that hands out 1 to 7 bytes per read, and through the
// level-0 coder.
std::string wrt_decoder_entry(Input data);
// Arbitrary bytes coded bit by bit through a codec's predictor, so that the
// JPEG parser and the image recognisers of the model set read them.
std::string model_set_entry(Input data);
// The header line readers and the trailer parser on arbitrary bytes.
std::string header_entry(Input data);
// Arbitrary bytes as a raw deflate stream, taken apart and put back (then
// with damaged recipes); bytes that start no stream as a recipe and its data.
std::string deflate_entry(Input data);
// Arbitrary bytes as a file whose stored form must rebuild it, and as a
// stored form, which may be refused but never gives more than its size.
std::string stored_form_entry(Input data);
// Arbitrary bytes as a framed catalog and as the columns of one: refused, or
// a catalog that encodes and decodes back to itself.
std::string catalog_entry(Input data);
// Arbitrary bytes as a sealed preamble, and as the parts of a sealed file
// after a fixed preamble whose keys are known: refused, or read whole and
// alike through the range stream; a refused read hands out nothing.
std::string sealed_entry(Input data);
// Arbitrary bytes as a plan file and a coded segment of it: refused, or a
// plan that reads back the same, and a segment refused or of the plan.
std::string plan_entry(Input data);
// The parts of a seed of sealed_entry: parts sealed in the fixed archive.
std::string sealed_seed(const std::vector<std::string>& parts);

// The targets by name, for the fuzzers and the regression test.
struct Target {
  const char* name;
  std::string (*entry)(Input);
};
inline constexpr Target kTargets[] = {
    {"extract", extract_entry},
    {"round_trip", round_trip_entry},
    {"x86_decoder", x86_decoder_entry},
    {"wrt_decoder", wrt_decoder_entry},
    {"model_set", model_set_entry},
    {"header", header_entry},
    {"deflate", deflate_entry},
    {"stored_form", stored_form_entry},
    {"catalog", catalog_entry},
    {"sealed", sealed_entry},
    {"plan", plan_entry},
};

}  // namespace tolvu::fuzz
