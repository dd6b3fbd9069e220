#pragma once
// The plain-text header every archive begins with, built and read in one
// place for both layouts: the first line, one line per stored file (its
// size and name), the end-of-header byte.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/layout/input_files.h"
#include "codec/codec.h"
#include "tolvu/archive.h"

namespace tolvu {

class Layout;
struct CatalogChain;

struct HeaderEntry {
  int64_t size = 0;  // as the layout reads it (negative: a line a writer never gives)
  std::string name;
};

struct Header {
  std::string raw;  // every byte from the first through the 0x1A
  std::vector<HeaderEntry> entries;
  uint64_t offset = 0;  // where it begins: a version added to an archive has its own, after the one before
  uint64_t end() const { return offset + raw.size(); }
  // A catalogued archive's header is its first line alone: entries are
  // the catalog's, kept here as read for the plan to be made from (which
  // takes them: a header's plan is made once).
  std::shared_ptr<CatalogChain> catalog;
};

// A file the header stores: its entry, where it is read, and what
// detection found (for planning).
struct HeaderFile {
  int64_t size = 0;
  std::string name;
  std::string path;
  int32_t key = 0;
  FilterType type = FilterType::none;
};

// Detects every input, orders them by key (input order among equal keys)
// and gives each that can be stored a line of the layout; header receives
// every byte through the 0x1A. A file that cannot be opened, or whose line
// a reader would not read back whole, is left out (reported, left_out
// set). False (reported) when the files total more than the layout holds:
// then nothing is to be written.
bool build_header(const Layout& layout, int level, const std::vector<InputFile>& inputs, Codec& codec, Header& header,
                  std::vector<HeaderFile>& files, ArchiveEvents& events, bool& left_out);

// The header of these files in the layout's form (each fits it).
Header header_of(const Layout& layout, int level, const std::vector<HeaderFile>& files);

// Reads the rest of the header after its first line (first_line_bytes, as
// read, CR LF included) by the layout's rules. False (reported) when the
// archive ends inside it or a line is not one of the layout's.
bool read_header(std::FILE* archive, const std::string& archive_name, const Layout& layout,
                 const std::string& first_line_bytes, Header& header, ArchiveEvents& events);

}  // namespace tolvu
