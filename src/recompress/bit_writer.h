#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvu::recompress {

// Appends bits least significant first to a byte vector, never letting it
// grow by more than a given number of bytes: past that, writes are dropped
// and failed() stays set, so a damaged recipe cannot make it allocate
// without end.
class BitWriter {
 public:
  BitWriter(std::vector<uint8_t>& out, size_t max_bytes) : out_(out), limit_(out.size() + max_bytes) {}

  void bits(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1u);
  }
  void bit(unsigned value) {
    if (used_ == 0) {
      if (out_.size() >= limit_) {
        failed_ = true;
        return;
      }
      out_.push_back(0);
    }
    out_.back() = static_cast<uint8_t>(out_.back() | ((value & 1u) << used_));
    used_ = (used_ + 1) & 7;
  }
  // The bits still free in the last byte (0 when it is full).
  unsigned to_byte_boundary() const { return (8 - used_) & 7; }
  void bytes(const uint8_t* data, size_t count) {
    if (used_ != 0) {
      for (size_t i = 0; i < count; ++i) bits(data[i], 8);
      return;
    }
    if (count > limit_ - out_.size()) {
      failed_ = true;
      count = limit_ - out_.size();
    }
    out_.insert(out_.end(), data, data + count);
  }
  bool failed() const { return failed_; }

 private:
  std::vector<uint8_t>& out_;
  size_t limit_;
  unsigned used_ = 0;
  bool failed_ = false;
};

}  // namespace tolvu::recompress
