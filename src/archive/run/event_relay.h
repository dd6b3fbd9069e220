#pragma once
// The events of segments coded at once, kept per segment and passed on by
// the calling thread in storing order: the caller's events always arrive on
// its own thread, one file after another, as from a single stream.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format/segment_index.h"
#include "tolvu/archive.h"

namespace tolvu {

struct RelayedEvent {
  enum class Kind { started, note, finished, problem, progress, info };
  Kind kind = Kind::note;
  int64_t number = 0;  // started: size; progress: bytes
  std::string text;    // name, or the text
  FileResult result;   // finished
  Problem problem;     // problem
};

class EventRelay;

// Passes on an event that needs nothing of its file: a note, a problem, an
// info line or progress (offset added: bytes of the file's earlier pieces).
// False for the others, which the caller handles.
inline bool pass_on(const RelayedEvent& e, ArchiveEvents& events, int64_t offset) {
  switch (e.kind) {
    case RelayedEvent::Kind::note: events.note(e.text); return true;
    case RelayedEvent::Kind::problem: events.problem(e.problem); return true;
    case RelayedEvent::Kind::info: events.info(e.text); return true;
    case RelayedEvent::Kind::progress: events.progress(offset + e.number); return true;
    default: return false;
  }
}

// The ArchiveEvents one segment's thread reports to. Its entries are the
// segment's pieces in coding order; an entry that reports (one wanted for
// restoring, every one when compressing) begins with file_started, and
// what follows belongs to it until the next one starts.
class SegmentEvents final : public ArchiveEvents {
 public:
  SegmentEvents(EventRelay& relay, std::vector<bool> reporting);

  void file_started(int64_t size, std::string_view name) override;
  void note(std::string_view text) override;
  void file_finished(std::string_view name, const FileResult& result) override;
  void problem(const Problem& problem) override;
  void progress(int64_t bytes) override;
  void info(std::string_view text) override;
  void finished(const RunSummary&) override {}

  // The stream begins to code (or decode) entry `entry`, of `size` bytes
  // of coded input, whether or not anybody hears of it: the run's count
  // then takes the whole of the entry before it, which a selection decodes
  // all the same. An entry that reports begins with file_started too.
  void entry_begun(size_t entry, int64_t size);

  // Every entry was coded (decoded) to its end: the last counts whole too.
  void entries_done();

  // The segment's thread is done: every entry's events are in.
  void close();

  // Called on the segment's thread with the entry and its result as the
  // entry finishes, before the caller can see that: work that must be done
  // before the segment decodes its next entry. Set before the thread starts.
  using FinishHook = std::function<void(size_t entry, FileResult& result)>;
  void on_finish(FinishHook hook) { on_finish_ = std::move(hook); }

 private:
  friend class EventRelay;
  void add(RelayedEvent event);

  EventRelay& relay_;
  std::vector<bool> reporting_;
  std::vector<std::vector<RelayedEvent>> entries_;
  std::vector<size_t> taken_;  // events of each entry already passed on
  size_t current_ = 0;         // the entry receiving events
  FinishHook on_finish_;
  bool started_ = false;
  bool closed_ = false;
  // The entry being counted (once counting_), its size and the bytes
  // counted of it so far.
  bool counting_ = false;
  size_t counted_entry_ = 0;
  int64_t current_size_ = 0;
  int64_t current_bytes_ = 0;
};

// Shared by the segments of one run and the calling thread.
class EventRelay {
 public:
  // The run's shape (its bytes, threads, segments), set before any segment
  // starts: from then on the relay counts every segment's progress, and
  // pass_entry passes the count on as run_progress whenever it moved. The
  // count is of coded input, entry by entry (a piece's bytes, a stored
  // form's inflated data), so run.total is the sum of the sizes of the
  // entries the streams code or decode.
  void begin(const RunProgress& run);

  // The run's count when it moved since the last call (false otherwise).
  bool run_progress_moved(RunProgress& run);
  // Once every stream is done: the count as they left it, when it moved
  // after the last file passed on (a stream that decoded only what later
  // files needed, say).
  void pass_last_count(ArchiveEvents& events) {
    RunProgress run;
    if (run_progress_moved(run)) events.run_progress(run);
  }

  // Moves the events of entry `entry` of `segment` from position `from` on
  // into out, waiting until there is at least one or the entry is
  // complete; advances from. Returns true once the entry is complete (no
  // more will come).
  bool take(SegmentEvents& segment, size_t entry, size_t& from, std::vector<RelayedEvent>& out);

  // True when the segment's thread is done and never reached the entry:
  // it stopped early (a write failed, or the coded stream ran out).
  bool unreached(const SegmentEvents& segment, size_t entry);

  // Passes on the events of one entry (a piece of the stored file `name`)
  // as they come, until it is complete: file_started(size, name) once per
  // file (started says whether an earlier piece did it), the others as
  // pass_on does, and each finished event to finished(result), which
  // decides what the file's caller sees.
  template <class Finished>
  void pass_entry(SegmentEvents& segment, size_t entry, int64_t size, std::string_view name, int64_t offset,
                  bool& started, ArchiveEvents& events, Finished&& finished) {
    std::vector<RelayedEvent> batch;
    size_t from = 0;
    bool complete = false;
    RunProgress run;
    while (!complete) {
      batch.clear();
      complete = take(segment, entry, from, batch);
      if (run_progress_moved(run)) events.run_progress(run);
      for (const RelayedEvent& e : batch) {
        if (e.kind == RelayedEvent::Kind::started) {
          if (!started) events.file_started(size, name);
          started = true;
        } else if (e.kind == RelayedEvent::Kind::finished) {
          finished(e.text, e.result);
        } else {
          pass_on(e, events, offset);
        }
      }
    }
  }

  // What passing on one stored file's pieces found.
  struct PassedFile {
    bool started = false;  // one of its pieces said it started
    bool reached = true;   // every piece was reached by its stream
  };

  // Passes on, as they come, the events of every piece of one stored file
  // (pieces in order; piece(at) gives the piece's segment events and its
  // size), as one file: file_started once, progress counted over the whole
  // file, and each piece's finished event to finished(name, result).
  template <class Piece, class Finished>
  PassedFile pass_file(const std::vector<PieceAt>& pieces, Piece&& piece, int64_t size, std::string_view name,
                       ArchiveEvents& events, Finished&& finished) {
    PassedFile passed;
    int64_t offset = 0;
    for (const PieceAt& at : pieces) {
      const auto [segment, bytes] = piece(at);
      pass_entry(*segment, at.entry, size, name, offset, passed.started, events, finished);
      if (unreached(*segment, at.entry)) passed.reached = false;
      offset += bytes;
    }
    return passed;
  }

 private:
  friend class SegmentEvents;
  bool complete(const SegmentEvents& segment, size_t entry) const;
  // Adds what an event of segment moves the run's count by.
  void count(SegmentEvents& segment, const RelayedEvent& event);
  // Segment begins to count entry; the one before it counts whole.
  void count_entry(SegmentEvents& segment, size_t entry, int64_t size);
  // Segment's current entry has reached this many bytes.
  void count_to(SegmentEvents& segment, int64_t reached);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool counting_ = false;  // begin() was called
  RunProgress run_;
  uint64_t moves_ = 0;     // changes of run_.bytes
  uint64_t reported_ = 0;  // moves_ when it was last passed on
};

}  // namespace tolvu
