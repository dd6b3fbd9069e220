/*
 * Carries decoded pieces from one run to another through files below the target. A piece is copied
 * to a temporary file that gets its name only once all bytes are written, and is handed back only
 * after its length and hash are checked. Both runs must build the name from the same four values.
 */
#include "archive/read/piece_exchange.h"

#include <cerrno>

#include "archive/content/content_hash.h"
#include "platform/output_file.h"
#include "platform/report.h"
#include "tolvu/spread.h"

namespace tolvu {

std::string piece_name(uint64_t header_checksum, size_t segment, size_t entry, uint64_t checksum) {
  // Checksums are padded to 16 hex digits: header checksum 0x2a, segment 3, entry 7 start the file
  // name as 000000000000002a-3-7-.
  return format_message("%s/%016llx-%zu-%zu-%016llx.piece", kPiecesDirectory,
                        static_cast<unsigned long long>(header_checksum), segment, entry,
                        static_cast<unsigned long long>(checksum));
}

bool keep_piece(const std::string& directory, const std::string& name, std::FILE* part) {
  platform::PlaceBeneath place;
  platform::CreateOutcome outcome = platform::CreateOutcome::failed;
  errno = 0;
  std::FILE* out = place.reach(directory, name, true) == platform::Existing::regular ? place.create_temporary(outcome)
                                                                                     : nullptr;
  bool written = out && std::fflush(part) == 0 && std::fseek(part, 0, SEEK_SET) == 0;
  uint8_t block[1 << 16];
  for (size_t got; written && (got = std::fread(block, 1, sizeof block, part)) > 0;) {
    written = std::fwrite(block, 1, got, out) == got;
  }
  // The loop stops alike at the end of part and on a read error, so ferror must rule out the
  // latter before the name is given.
  written = written && !std::ferror(part) && std::fflush(out) == 0 && place.publish(out, true);
  // Closing and removing may change errno, which tells the caller why this failed.
  const int error = errno;
  if (out) std::fclose(out);
  if (!written && out) place.remove();
  errno = error;
  return written;
}

std::FILE* take_piece(const std::string& directory, const std::string& name, uint64_t length, uint64_t checksum,
                      std::string& why) {
  platform::PlaceBeneath place;
  std::FILE* part = place.reach(directory, name, false) == platform::Existing::regular ? place.open_existing()
                                                                                       : nullptr;
  if (!part) {
    why = "is missing (decode its segment with --decode-segment)";
    return nullptr;
  }
  ContentHash hash;
  uint8_t block[1 << 16];
  uint64_t found = 0;
  for (size_t got; (got = std::fread(block, 1, sizeof block, part)) > 0;) {
    hash.update(block, got);
    found += got;
  }
  // An empty piece passes when length is 0 and checksum is the hash of no bytes.
  if (std::ferror(part) || found != length || hash.digest() != checksum) {
    std::fclose(part);
    why = "is damaged (checksum mismatch)";
    return nullptr;
  }
  return part;
}

}  // namespace tolvu
