/*
 * Turns the preamble and part header of a sealed archive into fixed-size byte arrays and back, and
 * computes the sizes, nonces and associated data on which sealing and opening a chunk must agree.
 * Encoders and parsers mirror each other offset by offset, and each structure ends in an XXH3-64
 * that parsing compares before it hands any field out. Parsers fill a local structure and copy it
 * out last, so damaged or cut input leaves the caller's structure as it was. The functions share
 * no state and touch no file.
 */
#include "crypto/seal_format.h"

#include <sodium.h>
#include <xxhash.h>

#include <cstring>

namespace tolvu::crypto {
namespace {

// Shifts put the lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03
// 02 01.
void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void put_u64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get_u32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
// Starts from the highest byte, at[7], and shifts it up as the lower ones come in, which undoes
// put_u64 and asks no alignment of at.
uint64_t get_u64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

SealParameters default_seal_parameters() { return {4, uint64_t{256} << 20}; }

// The SIZE_MAX test matters where size_t has 32 bits: there a memlimit of 2^32, which kMaxMemlimit
// allows, would become 0 in the cast that derive makes for crypto_pwhash.
bool parameters_in_bounds(const SealParameters& parameters) {
  return parameters.opslimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN && parameters.opslimit <= kMaxOpslimit &&
         parameters.memlimit >= crypto_pwhash_argon2id_MEMLIMIT_MIN && parameters.memlimit <= kMaxMemlimit &&
         parameters.memlimit <= SIZE_MAX;
}

// Leaves key_check at zeros, so the result is not ready for encode_preamble until make_keys has
// filled it in.
Preamble make_preamble(const SealParameters& parameters) {
  Preamble preamble;
  preamble.parameters = parameters;
  randombytes_buf(preamble.salt.data(), preamble.salt.size());
  randombytes_buf(preamble.identity.data(), preamble.identity.size());
  return preamble;
}

// Leaves key_check out, since that is the tag computed over these 14 + 1 + 8 + 8 + 16 + 16 = 63
// bytes.
std::array<uint8_t, kPreambleAuthenticatedBytes> preamble_authenticated_bytes(const Preamble& preamble) {
  std::array<uint8_t, kPreambleAuthenticatedBytes> bytes{};
  uint8_t* at = bytes.data();
  std::memcpy(at, kSealedMagic.data(), kSealedMagic.size());
  at += kSealedMagic.size();
  *at++ = preamble.version;
  put_u64(at, preamble.parameters.opslimit);
  put_u64(at + 8, preamble.parameters.memlimit);
  at += 16;
  std::memcpy(at, preamble.salt.data(), kSaltBytes);
  std::memcpy(at + kSaltBytes, preamble.identity.data(), kIdentityBytes);
  return bytes;
}

std::array<uint8_t, kPreambleBytes> encode_preamble(const Preamble& preamble) {
  std::array<uint8_t, kPreambleBytes> bytes{};
  const auto authenticated = preamble_authenticated_bytes(preamble);
  std::memcpy(bytes.data(), authenticated.data(), authenticated.size());
  std::memcpy(bytes.data() + kPreambleAuthenticatedBytes, preamble.key_check.data(), kTagBytes);
  // The checksum covers the key check too: bytes 0 to 78 are hashed and the hash fills 79 to 86.
  const size_t checked = kPreambleAuthenticatedBytes + kTagBytes;
  put_u64(bytes.data() + checked, XXH3_64bits(bytes.data(), checked));
  return bytes;
}

PreambleStatus parse_preamble(std::span<const uint8_t> bytes, Preamble& preamble) {
  if (bytes.empty()) return PreambleStatus::cut;
  // Compares only as much of the magic as there is: "tolv" goes on and gives cut, while "tolvu -"
  // differs at its seventh byte and gives not_sealed.
  const size_t magic_seen = bytes.size() < kSealedMagic.size() ? bytes.size() : kSealedMagic.size();
  if (std::memcmp(bytes.data(), kSealedMagic.data(), magic_seen) != 0) return PreambleStatus::not_sealed;
  // At exactly 14 bytes the magic is whole but no version follows, so the read below would leave
  // the span.
  if (bytes.size() <= kSealedMagic.size()) return PreambleStatus::cut;
  const uint8_t version = bytes[kSealedMagic.size()];
  // A later version may lay out the rest otherwise: its bytes are not judged
  // by this one's checksum.
  if (version != kSealedFormatVersion) return PreambleStatus::unsupported;
  if (bytes.size() < kPreambleBytes) return PreambleStatus::cut;
  const size_t checked = kPreambleAuthenticatedBytes + kTagBytes;
  if (get_u64(bytes.data() + checked) != XXH3_64bits(bytes.data(), checked)) return PreambleStatus::damaged;
  const uint8_t* at = bytes.data() + kSealedMagic.size() + 1;
  Preamble parsed;
  parsed.version = version;
  parsed.parameters.opslimit = get_u64(at);
  parsed.parameters.memlimit = get_u64(at + 8);
  at += 16;
  std::memcpy(parsed.salt.data(), at, kSaltBytes);
  std::memcpy(parsed.identity.data(), at + kSaltBytes, kIdentityBytes);
  std::memcpy(parsed.key_check.data(), at + kSaltBytes + kIdentityBytes, kTagBytes);
  // A checksum is no proof against a crafted file: the bounds are.
  if (!parameters_in_bounds(parsed.parameters)) return PreambleStatus::damaged;
  preamble = parsed;
  return PreambleStatus::ok;
}

std::array<uint8_t, kPartHeaderBytes> encode_part_header(const PartHeader& header) {
  std::array<uint8_t, kPartHeaderBytes> bytes{};
  uint8_t* at = bytes.data();
  std::memcpy(at, kPartMagic.data(), kPartMagic.size());
  put_u32(at + 4, header.number);
  put_u64(at + 8, header.plain_start);
  put_u64(at + 16, header.plain_length);
  std::memcpy(at + 24, header.nonce_prefix.data(), kNoncePrefixBytes);
  // Must come last, as it hashes the 40 bytes just filled in; replacing kUnfinishedLength by the
  // real length therefore needs the header encoded anew.
  put_u64(at + 40, XXH3_64bits(at, 40));
  return bytes;
}

PartHeaderStatus parse_part_header(std::span<const uint8_t> bytes, PartHeader& header) {
  if (bytes.size() < kPartHeaderBytes) return PartHeaderStatus::damaged;
  const uint8_t* at = bytes.data();
  if (std::memcmp(at, kPartMagic.data(), kPartMagic.size()) != 0) return PartHeaderStatus::damaged;
  if (get_u64(at + 40) != XXH3_64bits(at, 40)) return PartHeaderStatus::damaged;
  PartHeader parsed;
  parsed.number = get_u32(at + 4);
  parsed.plain_start = get_u64(at + 8);
  parsed.plain_length = get_u64(at + 16);
  std::memcpy(parsed.nonce_prefix.data(), at + 24, kNoncePrefixBytes);
  header = parsed;
  // An unfinished header has a matching checksum and is handed out all the same, so the status
  // must be looked at before plain_length is used.
  return parsed.plain_length == kUnfinishedLength ? PartHeaderStatus::unfinished : PartHeaderStatus::ok;
}

// Rounds up without wrapping, which adding kChunkBytes - 1 first could do: 65536 gives 1, 65537
// gives 2.
uint64_t chunk_count(uint64_t length) { return length == 0 ? 1 : (length - 1) / kChunkBytes + 1; }

// index must be below chunk_count(length); a larger one gets the last chunk's size. Of 65537
// bytes, chunk 0 holds 65536 and chunk 1 holds 1, while an exact multiple ends in a full chunk.
size_t chunk_plain_bytes(uint64_t length, uint64_t index) {
  const uint64_t last = chunk_count(length) - 1;
  if (index < last) return kChunkBytes;
  return static_cast<size_t>(length - last * kChunkBytes);
}

bool part_file_bytes(uint64_t length, uint64_t& bytes) {
  const uint64_t chunks = chunk_count(length);
  // length + 16 per chunk + the header, each step checked against wrapping.
  if (chunks > (UINT64_MAX - length) / kTagBytes) return false;
  // For length 65537 this is 65537 + 2 * 16 = 65569, and 65617 with the header; an empty part
  // takes 16 + 48 = 64.
  const uint64_t sealed = length + chunks * kTagBytes;
  if (sealed > UINT64_MAX - kPartHeaderBytes) return false;
  bytes = sealed + kPartHeaderBytes;
  return true;
}

std::array<uint8_t, kChunkAssociatedBytes> chunk_associated_data(const Identity& identity, const PartPosition& part,
                                                                 uint64_t index, bool last) {
  std::array<uint8_t, kChunkAssociatedBytes> bytes{};
  uint8_t* at = bytes.data();
  std::memcpy(at, identity.data(), kIdentityBytes);
  at += kIdentityBytes;
  put_u32(at, part.number);
  put_u64(at + 4, part.plain_start);
  at += 12;
  std::memcpy(at, part.previous_tag.data(), kTagBytes);
  at += kTagBytes;
  // Index and flag tie a chunk to its place: one moved elsewhere, or an inner chunk taken for the
  // end of a shortened part, fails its tag.
  put_u64(at, index);
  at[8] = last ? 1 : 0;
  return bytes;
}

// The index keeps nonces apart within a part. Between parts only the prefix does, as one data key
// serves the whole archive, so each part needs a prefix of its own.
std::array<uint8_t, kNonceBytes> chunk_nonce(const NoncePrefix& prefix, uint64_t index) {
  std::array<uint8_t, kNonceBytes> nonce{};
  std::memcpy(nonce.data(), prefix.data(), kNoncePrefixBytes);
  put_u64(nonce.data() + kNoncePrefixBytes, index);
  return nonce;
}

// derive uses this nonce with the check key, not the data key, so it cannot clash with a chunk's
// nonce.
std::array<uint8_t, kNonceBytes> key_check_nonce(const Identity& identity) {
  std::array<uint8_t, kNonceBytes> nonce{};
  std::memcpy(nonce.data(), identity.data(), kIdentityBytes);
  std::memcpy(nonce.data() + kIdentityBytes, "keycheck", 8);
  return nonce;
}

}  // namespace tolvu::crypto
