#pragma once
// Where deflate streams may begin inside a file's bytes: the containers
// that hold them (gzip members, ZIP entries of every kind, zlib streams in
// PNG, PDF and anything else). Only candidates: whether a stream really
// begins there, and whether it can be rebuilt, the deflate model decides.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvu::recompress {

enum class StreamWrapper : uint8_t {
  gzip,  // a gzip member: the deflate data after its header
  zip,   // a ZIP local entry of method 8
  zlib,  // a zlib header (RFC 1950) two bytes before
};

struct Candidate {
  size_t offset = 0;  // where the raw deflate data would begin
  StreamWrapper wrapper = StreamWrapper::zlib;
};

// A gzip header's name or comment longer than this is taken for no header:
// real ones are file names. It bounds what one header may cost to read.
inline constexpr size_t kLongestHeaderText = 4096;

// Candidates in increasing offset, each offset once however many headers
// point at it (the first header's wrapper is kept). A zlib header is only
// taken where its check holds, it asks for no preset dictionary and the
// first block type is a valid one; gzip and ZIP headers where they parse
// whole within the bytes. text_steps, when given, counts the bytes of
// gzip names and comments looked at: each at most once for headers in
// file order, so the scan stays linear in the file's size.
std::vector<Candidate> find_candidates(std::span<const uint8_t> bytes, uint64_t* text_steps = nullptr);

}  // namespace tolvu::recompress
