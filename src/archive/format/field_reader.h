#pragma once
// Little-endian fields read in order from bytes that came from outside (an
// index, a plan): every read is bounded by the bytes left, and once one
// fails every later one fails too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tolvu {

class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool get(int width, uint64_t& value) {
    if (bytes_.size() - at_ < static_cast<size_t>(width)) return false;
    value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes_[at_ + static_cast<size_t>(i)];
    at_ += static_cast<size_t>(width);
    return true;
  }
  template <typename T>
  bool field(int width, T& out) {
    uint64_t value = 0;
    if (!get(width, value)) return false;
    out = static_cast<T>(value);
    return true;
  }
  // The next length bytes as text, when that many are left.
  bool text_of_length(size_t length, std::string& out) {
    if (left() < length) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data()) + at_, length);
    at_ += length;
    return true;
  }
  // A text after its length in four bytes, of at most longest bytes.
  bool text(std::string& out, uint64_t longest) {
    uint64_t length = 0;
    return get(4, length) && length <= longest && text_of_length(static_cast<size_t>(length), out);
  }
  // A count of entries of at least `least` bytes each that the bytes left
  // can hold.
  bool count(uint64_t& n, size_t least) { return get(4, n) && n <= left() / least; }
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace tolvu
