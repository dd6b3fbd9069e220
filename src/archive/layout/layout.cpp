/*
 * Matches an archive's first line to a layout by trying each form's parser in turn, and reads byte
 * ranges by offset, whole or not at all.
 */
#include "archive/layout/layout.h"

#include <cerrno>

#include <unistd.h>

#include "archive/format/segmented_header.h"
#include "archive/format/single_stream_header.h"

namespace tolvu {

const Layout* layout_of_first_line(const std::string& line, int& level) {
  if (format::parse_first_line(line, level)) return &single_stream_layout();
  if (segmented::parse_first_line(line, level)) return &segmented_layout();
  if (segmented::parse_catalog_first_line(line, level)) return &catalog_layout();
  return nullptr;
}

bool ArchiveSource::read(uint64_t offset, std::vector<uint8_t>& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    // pread may return fewer bytes than asked, so each pass continues from done.
    const ssize_t n = pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended inside the range; bytes may be partly filled.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tolvu
