// Times the context store's per-bit loop on a file's bytes, with the given
// table size and number of contexts (order-n style hashes of the last bytes),
// and prints nanoseconds per context and bit. A small table shows the cost of
// the loop itself; a large one adds the memory traffic.
// Usage: store_bench file [table KB [contexts]]   (default: 65536 KB, 16)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define STORE_BENCH_TICKS 1
#endif

#include "components/context_history_store.h"
#include "components/neural_mixer.h"

using namespace tolvu;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: store_bench file [table KB [contexts]]\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> data;
  for (int c; (c = std::fgetc(f)) != EOF;) data.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  const size_t kilobytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 65536;
  const int contexts = argc > 3 ? std::atoi(argv[3]) : 16;

  ContextHistoryStore store(kilobytes << 10, contexts);
  NeuralMixer mixer(6 * contexts + 8, 1, 1, 0);
  uint32_t hashes[64] = {};
  int y = 0, p = 1, c1 = 0, b = 0;
  uint64_t known = 0;
  // The bit histories' updates draw from a stream's one generator.
  LaggedRandom random;
  // Time-stamp ticks in the calls, by bit position (0, 2 and 5 look up a slot).
  uint64_t ticks[8] = {};
  const auto start = std::chrono::steady_clock::now();
#if defined(STORE_BENCH_TICKS)
  const uint64_t start_ticks = __rdtsc();
#endif
  for (const uint8_t byte : data) {
    for (int k = contexts - 1; k >= 1; --k) hashes[k] = hashes[k - 1] * 257u + static_cast<uint32_t>(c1) + 1u;
    for (b = 0; b < 8; ++b) {
      mixer.learn(y);  // nothing selected: only clears the inputs
      if (b == 0) {
        for (int k = 0; k < contexts; ++k) store.set_context(hashes[k]);
      }
#if defined(STORE_BENCH_TICKS)
      const uint64_t t0 = __rdtsc();
#endif
      known += static_cast<uint64_t>(store.mix_into(mixer, random, y, b, p, c1));
#if defined(STORE_BENCH_TICKS)
      ticks[b] += __rdtsc() - t0;
#endif
      y = (byte >> (7 - b)) & 1;
      p = 2 * p + y;
    }
    c1 = byte;
    p = 1;
  }
  const auto stop = std::chrono::steady_clock::now();
#if defined(STORE_BENCH_TICKS)
  const uint64_t stop_ticks = __rdtsc();
#endif
  const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
  std::printf("%zu bytes, %zu KB table, %d contexts: %.2f ns per context and bit (known %.2f)\n", data.size(),
              kilobytes, contexts, ns / (8.0 * static_cast<double>(data.size()) * contexts),
              static_cast<double>(known) / (8.0 * static_cast<double>(data.size())));
#if defined(STORE_BENCH_TICKS)
  // The time spent in mix_into, in nanoseconds per context and bit of those calls: in all of them, in the
  // bits without a lookup and with one, and at each bit position.
  const double ns_per_tick = ns / static_cast<double>(stop_ticks - start_ticks);
  const double per_bit = ns_per_tick / (static_cast<double>(data.size()) * contexts);
  uint64_t all = 0, lookups = ticks[0] + ticks[2] + ticks[5];
  for (const uint64_t t : ticks) all += t;
  std::printf("  in mix_into: %.2f ns; bits without lookup: %.2f ns, with lookup: %.2f ns (per context and bit)\n",
              static_cast<double>(all) * per_bit / 8.0, static_cast<double>(all - lookups) * per_bit / 5.0,
              static_cast<double>(lookups) * per_bit / 3.0);
  std::printf("  by bit position 0..7:");
  for (const uint64_t t : ticks) std::printf(" %.2f", static_cast<double>(t) * per_bit);
  std::printf("\n");
#endif
  return 0;
}
