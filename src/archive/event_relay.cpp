/*
 * Hands events from the threads that decode segments to a reader that takes them entry by entry.
 * SegmentEvents queues each event under its current entry, and EventRelay::take() waits for an
 * entry's events and moves them out. Both sides work under the relay's mutex_, and changed_ wakes
 * the reader.
 */
#include "archive/event_relay.h"

#include <utility>

namespace tolvu {

SegmentEvents::SegmentEvents(EventRelay& relay, std::vector<bool> reporting)
    : relay_(relay), reporting_(std::move(reporting)), entries_(reporting_.size() + 1), taken_(reporting_.size() + 1, 0) {}

void SegmentEvents::add(RelayedEvent event) {
  {
    std::lock_guard<std::mutex> lock(relay_.mutex_);
    // With reporting_ {false, true, false, true}, the first start lands on entry 1, the second on
    // 3 and a third on 4, the spare slot past the end.
    if (event.kind == RelayedEvent::Kind::started) {
      // The next reporting entry; events before the first belong to entry 0.
      size_t next = started_ ? current_ + 1 : 0;
      while (next < reporting_.size() && !reporting_[next]) ++next;
      current_ = next;
      started_ = true;
    }
    std::vector<RelayedEvent>& events = entries_[current_];
    // Progress is overwritten only while untaken: 100 then 200 reaches the reader as 200 alone,
    // but after a count is taken the next one is appended.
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
void SegmentEvents::problem(const Problem& problem) {
  add({RelayedEvent::Kind::problem, 0, {}, {}, problem});
}
void SegmentEvents::progress(int64_t bytes) { add({RelayedEvent::Kind::progress, bytes, {}, {}, {}}); }
void SegmentEvents::info(std::string_view text) { add({RelayedEvent::Kind::info, 0, std::string(text), {}, {}}); }

void SegmentEvents::close() {
  {
    std::lock_guard<std::mutex> lock(relay_.mutex_);
    closed_ = true;
  }
  relay_.changed_.notify_all();
}

// current_ only moves forward, so once it is past entry no more events come for it. Nothing is
// locked here: the caller holds mutex_.
bool EventRelay::complete(const SegmentEvents& segment, size_t entry) const {
  return segment.closed_ || (segment.started_ && segment.current_ > entry);
}

bool EventRelay::take(SegmentEvents& segment, size_t entry, size_t& from, std::vector<RelayedEvent>& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<RelayedEvent>& events = segment.entries_[entry];
  changed_.wait(lock, [&] { return events.size() > from || complete(segment, entry); });
  // Moved-from events keep their slots, so from stays a valid index for the next call.
  for (; from < events.size(); ++from) out.push_back(std::move(events[from]));
  segment.taken_[entry] = from;
  return complete(segment, entry);
}

// True only after close(): with current_ at 2, entry 3 was never started.
bool EventRelay::unreached(const SegmentEvents& segment, size_t entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  return segment.closed_ && (!segment.started_ || segment.current_ < entry);
}

}  // namespace tolvu
