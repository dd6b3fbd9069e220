#pragma once
// Where one stored file's decoded bytes go, whatever the layout and however
// many pieces it was stored in: restored under its name, compared with the
// file already there, written to a part (a piece of a file cut across
// segments: put together later through a restore of its own, or written
// where it belongs in that file's output, see PiecedRestore), or only
// decoded (a test, a file not selected). Every file's end is reported here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "archive/format/trailer.h"
#include "platform/extended_attributes.h"
#include "platform/output_file.h"
#include "tolvu/archive.h"

namespace tolvu {

// How decoding one stored file ended.
enum class DecodeEnd {
  complete,    // every byte decoded
  short_data,  // the filtered stream ended before the file did
  overrun,     // the coded stream was read past its end: nothing after is data
};

struct Decoded {
  DecodeEnd end = DecodeEnd::complete;
  int64_t at = 0;  // short_data, overrun: the first byte that could not be decoded
};

// An owner as this machine numbers it.
struct OwnerIds {
  uint32_t user = 0;
  uint32_t group = 0;
};

// What the file's bytes are checked against, and the attributes to give it.
struct FileCheck {
  bool has_checksum = false;
  bool matches = true;
  const TrailerEntry* attributes = nullptr;
  const OwnerIds* owner = nullptr;                                   // given to it when set
  const std::vector<platform::ExtendedAttribute>* xattrs = nullptr;  // given to it when set
};

class FileRestore {
 public:
  enum class Mode { decode, part, restore };
  // reporting: the file is one the caller hears of (selected). part is the
  // stream a piece is written to, for Mode::part. replace: an existing
  // regular file is replaced once the stored one is complete, not compared.
  FileRestore(Mode mode, bool reporting, std::string directory, std::string name, int64_t size,
              std::FILE* part = nullptr, bool replace = false);
  ~FileRestore();
  FileRestore(const FileRestore&) = delete;
  FileRestore& operator=(const FileRestore&) = delete;

  // Says the file starts and decides what becomes of it: the name is
  // checked before anything is opened under it (a stored name may point
  // anywhere); an existing file is compared, never replaced.
  void begin(ArchiveEvents& events);
  // The next byte of the file.
  void put(int c);
  // Bytes of the file at offset, for a file whose pieces come in any order
  // (never mixed with put). A failure is kept and reported by finish, as
  // put's are. Restoring only: anything else ignores them.
  void write_at(uint64_t offset, const char* data, size_t size);
  // The file will be created under its name (nothing there, or -f).
  bool creates() const { return action_ == Action::create; }
  // A write to the output failed (finish says why).
  bool write_failed() const { return write_failed_; }
  // Ends the file: what was written is removed unless it is complete and
  // checked; problems and file_finished are reported (when reporting).
  FileResult finish(const Decoded& decoded, const FileCheck& check, ArchiveEvents& events);
  // Removes what finish left on disk (a later overrun showed it wrong).
  void remove_written();
  // Before finish, for bytes given by write_at: the XXH3-64 of the whole
  // output as written so far, read back; nullopt when nothing is written
  // or it cannot be read (the caller then knows the file is not whole).
  std::optional<uint64_t> written_checksum();
  // Something of the file is on disk (under its name, once finished).
  bool left_written() const { return created_; }

 private:
  enum class Action { decode, part, compare, create, skip };
  bool open_output();
  void flush_output();
  bool publish_output(const FileCheck& check);
  platform::AttributesSet xattrs_set_;  // what publish_output could not set

  Mode mode_;
  bool reporting_;
  std::string directory_;
  std::string name_;
  int64_t size_;
  std::FILE* part_;
  bool replace_;
  Action action_ = Action::decode;
  FileResult result_;
  int64_t position_ = 0;
  std::FILE* existing_ = nullptr;
  bool differs_ = false;
  std::FILE* out_ = nullptr;
  platform::PlaceBeneath place_;
  bool created_ = false;
  bool create_failed_ = false;
  bool unsafe_ = false;
  bool write_failed_ = false;
  int error_ = 0;
};

// Says what of a restored file's or directory's extended attributes was
// not set: one line each, a problem where it failed, a note where only
// root may set it.
void report_attributes_set(const std::string& name, const platform::AttributesSet& set, ArchiveEvents& events);

}  // namespace tolvu
