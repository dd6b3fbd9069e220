#pragma once
// What reading an archive's chain of versions takes, whichever form
// describes them (index frames or catalogs): a version's header bytes, an
// index that inherits taken into the whole one before it, a record's lines
// completed from the record before it.
#include <cstdint>
#include <vector>

#include "archive/format/segment_index.h"
#include "archive/layout/layout.h"

namespace tolvu {

// The bytes of a header that begins at offset: through its 0x1A.
bool header_bytes_at(const ArchiveSource& source, uint64_t offset, uint64_t end, std::vector<uint8_t>& raw);

// newer, a version that inherits its index, taken into base, the whole
// index of the version before it: base then holds newer's whole index.
void take_into(SegmentIndex& base, SegmentIndex&& newer);

// record's lines, once the full record of the version before it is known:
// its inherited ones as that says, with the changes record makes to them,
// then its own.
void take_lines_from(const VersionRecord& before, VersionRecord& record);

}  // namespace tolvu
