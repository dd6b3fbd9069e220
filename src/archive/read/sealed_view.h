#pragma once
// An encrypted archive as every command reads it: its passphrase checked,
// every part decrypted and authenticated whole before a byte is used, the
// plaintext held in an anonymous memory file (never on disk) that the
// readers take as they take an archive's file; and what -u appends to that
// plaintext sealed as the archive's next part.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "crypto/seal_keys.h"
#include "crypto/sealed_reader.h"
#include "tolvu/archive.h"

namespace tolvu {

struct SealedView {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> plain{nullptr, std::fclose};
  crypto::SealKeys keys;
  crypto::SealedReader reader;
};

enum class SealedOpen {
  plain,   // not encrypted: read the file itself
  opened,  // view.plain holds its plaintext
  failed,  // reported (no passphrase, a wrong one, damage)
};

// The first bytes at the descriptor begin an encrypted archive.
bool is_sealed(int descriptor);

SealedOpen open_sealed(int descriptor, const std::string& archive_name, std::span<const uint8_t> passphrase,
                       SealedView& view, ArchiveEvents& events);

// Seals plaintext bytes [from, to) of plain as a new part of the encrypted
// file at descriptor, at position (the reader's append_position(), or the
// first part's), and syncs it. False (errno set) when it failed; the file
// then ends where it did.
bool seal_appended(int descriptor, const crypto::SealKeys& keys, const crypto::PartPosition& position, std::FILE* plain,
                   uint64_t from, uint64_t to);

// An anonymous memory file for a plaintext to be sealed; null (errno) when
// none can be made.
std::FILE* plain_memory_file();

}  // namespace tolvu
