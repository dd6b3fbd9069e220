#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvu::platform {

// Bytes that must not outlive their use nor reach the disk: a passphrase, a
// key. They live in memory of their own from libsodium's sodium_malloc
// (locked against swapping, guard pages around it) and are wiped when freed.
// Move-only, so that no second copy is left behind by accident. A buffer
// whose allocation failed holds nothing: allocated() says so.
class SecretBytes {
 public:
  SecretBytes() = default;
  // size bytes, zeroed; not allocated() when memory could not be had.
  explicit SecretBytes(size_t size);
  ~SecretBytes();
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  // A copy in a buffer of its own (not allocated() when none could be had).
  SecretBytes clone() const;
  // Forgets (and wipes) everything past the first size bytes. A passphrase read into a buffer of the longest allowed size keeps
  // only what was typed.
  void shrink(size_t size);

  bool allocated() const { return data_ != nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::span<uint8_t> bytes() { return {data_, size_}; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  void release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// libsodium ready for use (sodium_init, which is idempotent and thread-safe);
// false when it could not start (no source of randomness).
bool sodium_ready();

}  // namespace tolvu::platform
