#pragma once
// Pieces that wait, in the pieces directory below the target, for the run
// that puts together the files needing several segments (--decode-segment
// on many machines, then --join-pieces): how a piece is named, kept, and
// taken back only when its bytes are what the archive says they are.
#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvu {

// The piece's name below the target: the archive's header checksum, its
// segment and entry there, and the checksum of its bytes, so that pieces of
// many machines (and of several archives) can share one directory.
std::string piece_name(uint64_t header_checksum, size_t segment, size_t entry, uint64_t checksum);

// Copies part (a decoded piece, whole and checked) to name below directory,
// reached one component at a time and published whole. False (errno) when
// it could not be written.
bool keep_piece(const std::string& directory, const std::string& name, std::FILE* part);

// The piece by that name below directory, read from its start, when it holds
// exactly length bytes that hash to checksum. Null, with why ("is missing
// ...", "is damaged ..."), otherwise.
std::FILE* take_piece(const std::string& directory, const std::string& name, uint64_t length, uint64_t checksum,
                      std::string& why);

}  // namespace tolvu
