// Times the mixer loop bodies this CPU runs, on the shape of one coded bit:
// seven weight sets of n inputs, one dot product and one training step each,
// by one call per set or by one call for all seven.
// Usage: mixer_bench [n ...]   (default: 64 200 648)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "components/aligned_array.h"
#include "components/neural_mixer_kernels.h"

using namespace tolvu;

namespace {

constexpr int kSets = 7;

// With multi set, one call computes (and one trains) all seven sets, as the
// mixer does; without, one call per set.
double nanoseconds_per_bit(const MixerKernels& k, int n, bool multi, uint32_t& sink) {
  AlignedArray<int16_t, 64> inputs(n);
  AlignedArray<int16_t, 64> weights(n * kSets);
  std::mt19937 rng(12345);
  for (int i = 0; i < n; ++i) inputs[i] = static_cast<int16_t>(static_cast<int>(rng() % 4095) - 2047);
  for (int i = 0; i < n * kSets; ++i) weights[i] = static_cast<int16_t>(static_cast<int>(rng() % 8192) - 4096);
  int16_t* rows[kSets];
  for (int j = 0; j < kSets; ++j) rows[j] = &weights[j * n];
  int32_t dots[8];
  int32_t errs[kSets];

  const int bits = 20000000 / n + 1000;
  const auto start = std::chrono::steady_clock::now();
  for (int b = 0; b < bits; ++b) {
    // Errors of both signs, as after a coded bit.
    for (int j = 0; j < kSets; ++j) errs[j] = ((b + j) & 1) ? 301 : -287;
    if (multi) {
      k.dot_products(inputs.data(), rows, kSets, n, dots);
      for (int j = 0; j < kSets; ++j) sink += static_cast<uint32_t>(dots[j]);
      k.train_rows(inputs.data(), rows, errs, kSets, n);
    } else {
      for (int j = 0; j < kSets; ++j) {
        sink += static_cast<uint32_t>(k.dot_product(inputs.data(), rows[j], n));
        k.train_weights(inputs.data(), rows[j], n, errs[j]);
      }
    }
  }
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count() / bits;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back((std::atoi(argv[i]) + 7) & ~7);
  if (sizes.empty()) sizes = {64, 200, 648};

  uint32_t sink = 0;
  std::printf("%-8s %6s %6s %14s %10s\n", "body", "n", "calls", "ns per bit", "speed-up");
  for (int n : sizes) {
    double scalar_ns = 0;
    for (MixerKernelKind kind : {MixerKernelKind::scalar, MixerKernelKind::sse2, MixerKernelKind::avx2}) {
      const MixerKernels* k = mixer_kernels(kind);
      if (!k) continue;
      for (bool multi : {false, true}) {
        double best = 1e300;
        for (int round = 0; round < 3; ++round) {
          const double ns = nanoseconds_per_bit(*k, n, multi, sink);
          if (ns < best) best = ns;
        }
        if (kind == MixerKernelKind::scalar && !multi) scalar_ns = best;
        std::printf("%-8s %6d %6s %14.1f %9.2fx\n", k->name, n, multi ? "multi" : "single", best, scalar_ns / best);
      }
    }
  }
  std::printf("(active: %s; checksum %08x)\n", active_mixer_kernels().name, sink);
  return 0;
}
