#pragma once
// The tables of copies and shared runs, as an index and a plan both hold
// them: written once and read back with the same checks, whoever reads.
#include <cstdint>
#include <vector>

#include "archive/format/field_reader.h"
#include "archive/format/segment_index.h"

namespace tolvu {

void put_copies(std::vector<uint8_t>& out, const std::vector<IndexedCopy>& copies);
// A count, then the copies: each of a file below files, from an earlier
// one, in increasing file order. False (nothing kept) for anything else.
bool get_copies(FieldReader& fields, uint64_t files, std::vector<IndexedCopy>& copies);

void put_shares(std::vector<uint8_t>& out, const std::vector<IndexedShare>& shares);
// A count, then the shared runs: not empty, from a file not after their
// own, by file then offset. False for anything else.
bool get_shares(FieldReader& fields, uint64_t files, std::vector<IndexedShare>& shares);

}  // namespace tolvu
