// Target 10: the sealed preamble's parser and the sealed part reader.
//
// The bytes go to the preamble parser, where a preamble it takes must
// encode back to the bytes it was read from; one at parameters no higher
// than the fixed ones below goes on to the key derivation. Then the same
// bytes are the parts of a sealed file after a fixed preamble whose keys
// are known (libsodium's lowest Argon2id parameters), so that the walk and
// the chunks are reached: the walk must list no more plaintext than the
// file holds, a read must give every byte or none, and a file that reads
// whole must read the same through the range stream.
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "crypto/seal_keys.h"
#include "crypto/sealed_reader.h"
#include "crypto/sealed_writer.h"
#include "fuzz/entries/fuzz_entries.h"
#include "platform/temp_file.h"

namespace tolvu::fuzz {
namespace {

using namespace crypto;

constexpr char kFuzzPassphrase[] = "fuzz";

std::span<const uint8_t> fuzz_passphrase() {
  return {reinterpret_cast<const uint8_t*>(kFuzzPassphrase), sizeof kFuzzPassphrase - 1};
}

// The fixed archive every input's parts are read in: its preamble (no
// randomness, so that seeds stay valid) and keys, made once.
struct FixedArchive {
  Preamble preamble;
  SealKeys keys;
  FixedArchive() {
    preamble.parameters = {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
    preamble.salt.fill('s');
    preamble.identity.fill('i');
    make_keys(fuzz_passphrase(), preamble, keys);
  }
};
const FixedArchive& fixed_archive() {
  static const FixedArchive archive;
  return archive;
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File file_of(std::span<const uint8_t> head, Input data) {
  File file(platform::create_temp_file(), std::fclose);
  if (file != nullptr) {
    const int fd = fileno(file.get());
    if (::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        (!data.empty() && ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(head.size())) !=
                              static_cast<ssize_t>(data.size()))) {
      file.reset();
    }
  }
  return file;
}

std::string check_preamble(Input data) {
  Preamble preamble;
  if (parse_preamble(data, preamble) != PreambleStatus::ok) return "";
  const auto encoded = encode_preamble(preamble);
  if (std::memcmp(encoded.data(), data.data(), encoded.size()) != 0) return "a parsed preamble encodes otherwise\n";
  const SealParameters& fixed = fixed_archive().preamble.parameters;
  if (preamble.parameters.opslimit <= fixed.opslimit && preamble.parameters.memlimit <= fixed.memlimit) {
    SealKeys keys;
    const KeyStatus status = derive_keys(fuzz_passphrase(), preamble, keys);
    if (status != KeyStatus::ok && keys.data_key.allocated()) return "keys refused but given\n";
  }
  return "";
}

std::string check_parts(Input data) {
  const FixedArchive& archive = fixed_archive();
  const auto preamble = encode_preamble(archive.preamble);
  const File file = file_of(preamble, data);
  if (file == nullptr) return "";
  SealedReader reader;
  const ReadStatus opened = reader.open(fileno(file.get()), archive.keys);
  if (reader.plain_size() > data.size()) return "the walk lists more plaintext than the file holds\n";
  if (opened == ReadStatus::ok && reader.append_position().file_offset != preamble.size() + data.size()) {
    return "a clean walk does not end at the end of the file\n";
  }
  std::string plain(reader.plain_size(), '\1');
  const ReadStatus read = reader.read(0, {reinterpret_cast<uint8_t*>(plain.data()), plain.size()});
  if (read != ReadStatus::ok) {
    if (plain.find_first_not_of('\0') != std::string::npos) return "a refused read handed out bytes\n";
    return "";
  }
  std::FILE* range = open_plain_range(reader, 0, plain.size());
  if (range == nullptr) return "no stream over the whole plaintext\n";
  std::string streamed(plain.size() + 1, '\0');
  const size_t got = std::fread(streamed.data(), 1, streamed.size(), range);
  std::fclose(range);
  if (got != plain.size() || streamed.compare(0, got, plain) != 0) return "the range stream reads otherwise\n";
  return "";
}

}  // namespace

std::string sealed_entry(Input data) { return check_preamble(data) + check_parts(data); }

std::string sealed_seed(const std::vector<std::string>& parts) {
  const FixedArchive& archive = fixed_archive();
  const auto preamble = encode_preamble(archive.preamble);
  const File file = file_of(preamble, {});
  if (file == nullptr) return "";
  const int fd = fileno(file.get());
  PartPosition position;
  for (const std::string& part : parts) {
    SealedWriter writer(fd, archive.keys, position);
    writer.write({reinterpret_cast<const uint8_t*>(part.data()), part.size()});
    if (writer.finish() != SealStatus::ok) return "";
    position = writer.next_position();
  }
  std::string bytes(position.file_offset - preamble.size(), '\0');
  if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(preamble.size())) !=
      static_cast<ssize_t>(bytes.size())) {
    return "";
  }
  return bytes;
}

}  // namespace tolvu::fuzz
