// What sealing costs: the time Argon2id takes to derive an archive's keys at
// a few parameter pairs (the default among them, which should be about half
// a second), and sealing and unsealing throughput over a plaintext of
// 64 MiB (written to and read back from an anonymous temporary file, so the
// page cache, not the disk, is in the figure):
//   seal_bench [MiB]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/seal_keys.h"
#include "crypto/sealed_reader.h"
#include "crypto/sealed_writer.h"
#include "platform/temp_file.h"

namespace {

using namespace tolvu::crypto;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const char kPassphrase[] = "a passphrase for the bench";

std::span<const uint8_t> passphrase() {
  return {reinterpret_cast<const uint8_t*>(kPassphrase), sizeof kPassphrase - 1};
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const SealParameters defaults = default_seal_parameters();
  const SealParameters pairs[] = {{1, 256u << 20}, {2, 128u << 20}, {3, 128u << 20},
                                  {2, 256u << 20}, {3, 256u << 20}, defaults};
  std::printf("%-10s %-10s %s\n", "opslimit", "memlimit", "derivation");
  for (const SealParameters& parameters : pairs) {
    Preamble preamble = make_preamble(parameters);
    SealKeys keys;
    const auto start = Clock::now();
    if (make_keys(passphrase(), preamble, keys) != KeyStatus::ok) {
      std::fprintf(stderr, "seal_bench: no keys at %llu/%llu\n", static_cast<unsigned long long>(parameters.opslimit),
                   static_cast<unsigned long long>(parameters.memlimit));
      return 1;
    }
    std::printf("%-10llu %-6llu MiB %.3f s%s\n", static_cast<unsigned long long>(parameters.opslimit),
                static_cast<unsigned long long>(parameters.memlimit >> 20), seconds_since(start),
                parameters.opslimit == defaults.opslimit && parameters.memlimit == defaults.memlimit ? "  (default)"
                                                                                                     : "");
  }

  // Throughput, with the lowest parameters: the keys do not change it.
  Preamble preamble = make_preamble({1, 8192});
  SealKeys keys;
  make_keys(passphrase(), preamble, keys);
  std::FILE* file = tolvu::platform::create_temp_file();
  if (file == nullptr) return 1;
  const int fd = fileno(file);
  const auto encoded = encode_preamble(preamble);
  if (::pwrite(fd, encoded.data(), encoded.size(), 0) != static_cast<ssize_t>(encoded.size())) return 1;
  std::vector<uint8_t> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  auto start = Clock::now();
  SealedWriter writer(fd, keys, PartPosition{});
  for (size_t i = 0; i < mib; ++i) {
    if (writer.write(block) != SealStatus::ok) return 1;
  }
  if (writer.finish() != SealStatus::ok) return 1;
  const double sealing = seconds_since(start);
  start = Clock::now();
  SealedReader reader;
  if (reader.open(fd, keys) != ReadStatus::ok) return 1;
  ChunkCache cache;
  for (size_t i = 0; i < mib; ++i) {
    if (reader.read(uint64_t{i} << 20, block, cache) != ReadStatus::ok) return 1;
  }
  const double unsealing = seconds_since(start);
  std::printf("sealing %zu MiB: %.1f MB/s; unsealing: %.1f MB/s\n", mib, mib * 1.048576 / sealing,
              mib * 1.048576 / unsealing);
  std::fclose(file);
  return 0;
}
