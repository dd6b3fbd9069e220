#pragma once
#include <cstdint>
#include <vector>

#include "recompress/bit_reader.h"
#include "recompress/huffman_code.h"

namespace tolvu::recompress {

// The two codes of a dynamic block, read from its header (HLIT through the
// last run-length coded code length). Both the parser (from the stream) and
// the rebuilder (from the recipe's copy of the header) read it here, so
// they cannot disagree. False on anything zlib's inflate would refuse too:
// more than 286 literal/length or 30 distance codes, an over-subscribed
// code, a repeat with nothing before it or past the end.
bool read_dynamic_header(BitReader& in, HuffmanCode& literals, HuffmanCode& distances);

// The fixed codes of a BTYPE 1 block.
void fixed_codes(HuffmanCode& literals, HuffmanCode& distances);

}  // namespace tolvu::recompress
