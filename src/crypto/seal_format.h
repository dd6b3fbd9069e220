#pragma once
// The structures of a sealed archive on disk (doc/format.md, "Sealed
// archives"; the construction and what it hides in doc/security.md), each
// written and read here: the preamble, the part header, and the associated
// data and nonce every chunk is sealed with.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tolvu::crypto {

// The preamble's first line: a reader of plain archives, which begin
// "tolvu -", refuses it as none of its files.
inline constexpr std::string_view kSealedMagic = "tolvu sealed\r\n";
inline constexpr uint8_t kSealedFormatVersion = 1;
inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kIdentityBytes = 16;
inline constexpr size_t kTagBytes = 16;  // crypto_aead_xchacha20poly1305_ietf_ABYTES
inline constexpr size_t kKeyBytes = 32;  // crypto_aead_xchacha20poly1305_ietf_KEYBYTES
inline constexpr size_t kNonceBytes = 24;
inline constexpr size_t kNoncePrefixBytes = 16;
// magic, version, opslimit, memlimit, salt, identity: what the key check
// authenticates.
inline constexpr size_t kPreambleAuthenticatedBytes = kSealedMagic.size() + 1 + 8 + 8 + kSaltBytes + kIdentityBytes;
// ... then the key check's tag and an XXH3-64 of all before it.
inline constexpr size_t kPreambleBytes = kPreambleAuthenticatedBytes + kTagBytes + 8;
static_assert(kPreambleBytes == 87);

// The part header: magic, part number u32, plaintext start u64, plaintext
// length u64, nonce prefix, XXH3-64 of the 40 bytes before it.
inline constexpr std::array<uint8_t, 4> kPartMagic = {'T', 'v', 'p', 0x01};
inline constexpr size_t kPartHeaderBytes = 4 + 4 + 8 + 8 + kNoncePrefixBytes + 8;
static_assert(kPartHeaderBytes == 48);
// The length a part's header holds while the part is being written; a part
// still saying so was never finished.
inline constexpr uint64_t kUnfinishedLength = UINT64_MAX;

inline constexpr size_t kChunkBytes = 65536;
inline constexpr size_t kSealedChunkBytes = kChunkBytes + kTagBytes;

// Bounds a preamble's Argon2id parameters must keep to, so that a crafted
// file cannot make its reader allocate or work without limit (libsodium's
// minimums below).
inline constexpr uint64_t kMaxOpslimit = 64;
inline constexpr uint64_t kMaxMemlimit = uint64_t{4} << 30;

struct SealParameters {
  uint64_t opslimit = 0;  // Argon2id passes
  uint64_t memlimit = 0;  // bytes
};

// Argon2id at 256 MiB and 4 passes: 0.50 to 0.53 s to derive the keys on
// the development machine (bench/seal_bench.cpp, 2027-01-04; 3 passes took
// 0.40 to 0.43 s, 2 passes 0.30 to 0.32 s; doc/security.md).
SealParameters default_seal_parameters();
// Within libsodium's minimums and the bounds above.
bool parameters_in_bounds(const SealParameters& parameters);

using Salt = std::array<uint8_t, kSaltBytes>;
using Identity = std::array<uint8_t, kIdentityBytes>;
using Tag = std::array<uint8_t, kTagBytes>;
using NoncePrefix = std::array<uint8_t, kNoncePrefixBytes>;

struct Preamble {
  uint8_t version = kSealedFormatVersion;
  SealParameters parameters;
  Salt salt{};
  Identity identity{};
  Tag key_check{};  // filled in by derive_keys for a new archive
};

// A new archive's preamble: fresh random salt and identity; its key check
// comes from make_keys (seal_keys.h).
Preamble make_preamble(const SealParameters& parameters);

std::array<uint8_t, kPreambleBytes> encode_preamble(const Preamble& preamble);
// The bytes the key check authenticates.
std::array<uint8_t, kPreambleAuthenticatedBytes> preamble_authenticated_bytes(const Preamble& preamble);

enum class PreambleStatus {
  ok,
  not_sealed,   // does not begin with the magic line: not a sealed archive
  damaged,      // checksum wrong, or parameters out of bounds
  unsupported,  // a later format version
  cut,          // fewer bytes than a preamble
  io_error      // the file could not be read (read_preamble, sealed_file.h)
};
PreambleStatus parse_preamble(std::span<const uint8_t> bytes, Preamble& preamble);

struct PartHeader {
  uint32_t number = 0;
  uint64_t plain_start = 0;
  uint64_t plain_length = 0;
  NoncePrefix nonce_prefix{};
};

std::array<uint8_t, kPartHeaderBytes> encode_part_header(const PartHeader& header);
enum class PartHeaderStatus { ok, damaged, unfinished };
PartHeaderStatus parse_part_header(std::span<const uint8_t> bytes, PartHeader& header);

// How many chunks a part of length bytes has: one at least (an empty part
// has one empty chunk, whose tag seals the part's place in the chain).
uint64_t chunk_count(uint64_t length);
// The plaintext bytes in chunk index of a part of length bytes.
size_t chunk_plain_bytes(uint64_t length, uint64_t index);
// The bytes a part of length bytes takes in the file, header included;
// false when that does not fit in 64 bits.
bool part_file_bytes(uint64_t length, uint64_t& bytes);

// Where a new part goes and what it follows: its number, its plaintext
// start, its file offset, and the previous part's last tag (zeros for the
// first part), which every chunk of the new part is bound to.
struct PartPosition {
  uint32_t number = 0;
  uint64_t plain_start = 0;
  uint64_t file_offset = kPreambleBytes;
  Tag previous_tag{};
};

// identity || part number u32 || plaintext start u64 || previous part's last
// tag || chunk index u64 || last-chunk flag.
inline constexpr size_t kChunkAssociatedBytes = kIdentityBytes + 4 + 8 + kTagBytes + 8 + 1;
std::array<uint8_t, kChunkAssociatedBytes> chunk_associated_data(const Identity& identity, const PartPosition& part,
                                                                 uint64_t index, bool last);
// nonce prefix || chunk index u64.
std::array<uint8_t, kNonceBytes> chunk_nonce(const NoncePrefix& prefix, uint64_t index);
// The key check's fixed nonce: the identity, then "keycheck".
std::array<uint8_t, kNonceBytes> key_check_nonce(const Identity& identity);

}  // namespace tolvu::crypto
