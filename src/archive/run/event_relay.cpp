#include "archive/run/event_relay.h"

#include <algorithm>
#include <utility>

namespace tolvu {

SegmentEvents::SegmentEvents(EventRelay& relay, std::vector<bool> reporting)
    : relay_(relay),
      reporting_(std::move(reporting)),
      entries_(reporting_.size() + 1),
      taken_(reporting_.size() + 1, 0) {}

void SegmentEvents::add(RelayedEvent event) {
  {
    std::lock_guard<std::mutex> lock(relay_.mutex_);
    if (event.kind == RelayedEvent::Kind::started) {
      // The next reporting entry; events before the first belong to entry 0.
      size_t next = started_ ? current_ + 1 : 0;
      while (next < reporting_.size() && !reporting_[next]) ++next;
      current_ = next;
      started_ = true;
    }
    relay_.count(*this, event);
    std::vector<RelayedEvent>& events = entries_[current_];
    if (event.kind == RelayedEvent::Kind::progress && events.size() > taken_[current_] &&
        events.back().kind == RelayedEvent::Kind::progress) {
      events.back().number = event.number;  // not passed on yet: only the latest count matters
    } else {
      events.push_back(std::move(event));
    }
  }
  relay_.changed_.notify_all();
}

void SegmentEvents::file_started(int64_t size, std::string_view name) {
  add({RelayedEvent::Kind::started, size, std::string(name), {}, {}});
}
void SegmentEvents::note(std::string_view text) { add({RelayedEvent::Kind::note, 0, std::string(text), {}, {}}); }
void SegmentEvents::file_finished(std::string_view name, const FileResult& result) {
  FileResult finished = result;
  // current_ is written only on this thread, so it may be read here unlocked.
  if (on_finish_) on_finish_(current_, finished);
  add({RelayedEvent::Kind::finished, 0, std::string(name), finished, {}});
}
void SegmentEvents::problem(const Problem& problem) { add({RelayedEvent::Kind::problem, 0, {}, {}, problem}); }
void SegmentEvents::progress(int64_t bytes) { add({RelayedEvent::Kind::progress, bytes, {}, {}, {}}); }
void SegmentEvents::info(std::string_view text) { add({RelayedEvent::Kind::info, 0, std::string(text), {}, {}}); }

void SegmentEvents::entry_begun(size_t entry, int64_t size) {
  {
    std::lock_guard<std::mutex> lock(relay_.mutex_);
    relay_.count_entry(*this, entry, size);
  }
  relay_.changed_.notify_all();
}

void SegmentEvents::entries_done() {
  {
    std::lock_guard<std::mutex> lock(relay_.mutex_);
    relay_.count_to(*this, current_size_);
  }
  relay_.changed_.notify_all();
}

void SegmentEvents::close() {
  {
    std::lock_guard<std::mutex> lock(relay_.mutex_);
    closed_ = true;
  }
  relay_.changed_.notify_all();
}

void EventRelay::begin(const RunProgress& run) {
  std::lock_guard<std::mutex> lock(mutex_);
  counting_ = true;
  run_ = run;
  run_.bytes = 0;
  ++moves_;  // the first count, 0, is passed on too
}

bool EventRelay::run_progress_moved(RunProgress& run) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!counting_ || moves_ == reported_) return false;
  reported_ = moves_;
  run = run_;
  return true;
}

// Under the lock. An entry counts its size at most: a text file's progress
// counts its transformed bytes, which may be more. An entry said to begin
// again (entry_begun, then its file_started) starts nothing new.
void EventRelay::count(SegmentEvents& segment, const RelayedEvent& event) {
  switch (event.kind) {
    case RelayedEvent::Kind::started: count_entry(segment, segment.current_, event.number); return;
    case RelayedEvent::Kind::progress:
      count_to(segment, std::clamp<int64_t>(event.number, segment.current_bytes_, segment.current_size_));
      return;
    case RelayedEvent::Kind::finished: count_to(segment, segment.current_size_); return;
    default: return;
  }
}

void EventRelay::count_entry(SegmentEvents& segment, size_t entry, int64_t size) {
  if (segment.counting_ && segment.counted_entry_ == entry) return;
  if (segment.counting_) count_to(segment, segment.current_size_);
  segment.counting_ = true;
  segment.counted_entry_ = entry;
  segment.current_size_ = std::max<int64_t>(size, 0);
  segment.current_bytes_ = 0;
}

void EventRelay::count_to(SegmentEvents& segment, int64_t reached) {
  if (!segment.counting_ || reached <= segment.current_bytes_) return;
  run_.bytes += reached - segment.current_bytes_;
  segment.current_bytes_ = reached;
  ++moves_;
}

bool EventRelay::complete(const SegmentEvents& segment, size_t entry) const {
  return segment.closed_ || (segment.started_ && segment.current_ > entry);
}

bool EventRelay::take(SegmentEvents& segment, size_t entry, size_t& from, std::vector<RelayedEvent>& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<RelayedEvent>& events = segment.entries_[entry];
  // A move of the run's count wakes the caller too, with no events of its
  // entry, so that the count is passed on while another segment codes.
  changed_.wait(lock,
                [&] { return events.size() > from || complete(segment, entry) || (counting_ && moves_ != reported_); });
  for (; from < events.size(); ++from) out.push_back(std::move(events[from]));
  segment.taken_[entry] = from;
  return complete(segment, entry);
}

bool EventRelay::unreached(const SegmentEvents& segment, size_t entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  return segment.closed_ && (!segment.started_ || segment.current_ < entry);
}

}  // namespace tolvu
