/*
 * Rebuilds the dynamic block header that zlib's method gives for a block's symbol counts. Tokens
 * are tallied in SymbolCounts, the end-of-block symbol is added afterwards, and build_lengths
 * turns the counts into code lengths. run_lengths then walks those lengths twice with the same
 * choices, first to count the code-length symbols and then to write them with the code built from
 * those counts. Since the header has to match a real one bit for bit, tie-breaking and the order
 * of heap steps matter as much as the code sizes.
 */
#include "recompress/tree_predictor.h"

#include <algorithm>
#include <array>

#include "recompress/bit_writer.h"
#include "recompress/deflate_tables.h"
#include "recompress/huffman_code.h"

namespace tolvu::recompress {

namespace {

constexpr int kLiteralCodes = 286;
constexpr int kDistanceTreeCodes = 30;
constexpr int kCodeLengthCodes = 19;
constexpr int kHeapSize = 2 * kLiteralCodes + 1;
// Deflate sends the code-length code's lengths in this order, with those likeliest to be unused
// last, so that trailing zeros can be cut.
constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// Code lengths for counts[0, elems), at most max_length bits; the largest
// symbol with a code comes back in max_code. Huffman's construction over a
// heap ordered by count and then by subtree depth (so that equal counts
// prefer shallower trees), with at least two codes (missing ones get count
// 1: symbols 0 and 1 when those are free, else symbol 0), and lengths over
// the limit folded back by moving leaves down from the deepest level that
// has room, as zlib does.
void build_lengths(std::span<const uint32_t> counts, int max_length, std::span<uint8_t> lengths, int& max_code) {
  const int elems = static_cast<int>(counts.size());
  std::array<uint32_t, kHeapSize> freq{};
  std::array<int, kHeapSize> dad{};
  std::array<int, kHeapSize> len{};
  std::array<uint8_t, kHeapSize> depth{};
  std::array<int, kHeapSize + 1> heap{};
  int heap_len = 0;
  // One array serves twice: the live heap occupies 1 to heap_len, while nodes taken from it pile
  // up from the top end downwards, heap_max marking the latest.
  int heap_max = kHeapSize;
  max_code = -1;
  for (int n = 0; n < elems; ++n) {
    freq[n] = counts[n];
    if (freq[n] != 0) {
      heap[++heap_len] = max_code = n;
    }
  }
  // Without any counts this adds symbols 0 and 1; symbol 1 alone is joined by 2, and symbol 5
  // alone by 0 while max_code stays 5.
  while (heap_len < 2) {
    const int node = max_code < 2 ? ++max_code : 0;
    heap[++heap_len] = node;
    freq[node] = 1;
  }
  auto smaller = [&](int n, int m) { return freq[n] < freq[m] || (freq[n] == freq[m] && depth[n] <= depth[m]); };
  auto down = [&](int k) {
    const int v = heap[k];
    int j = k << 1;
    while (j <= heap_len) {
      if (j < heap_len && smaller(heap[j + 1], heap[j])) j += 1;
      if (smaller(v, heap[j])) break;
      heap[k] = heap[j];
      k = j;
      j <<= 1;
    }
    heap[k] = v;
  };
  for (int n = heap_len / 2; n >= 1; --n) down(n);
  int node = elems;
  do {
    const int n = heap[1];
    heap[1] = heap[heap_len--];
    down(1);
    // The second smallest is not popped: the new parent overwrites its slot below and is sifted
    // down from there.
    const int m = heap[1];
    heap[--heap_max] = n;
    heap[--heap_max] = m;
    freq[node] = freq[n] + freq[m];
    depth[node] = static_cast<uint8_t>(std::max(depth[n], depth[m]) + 1);
    dad[n] = dad[m] = node;
    heap[1] = node++;
    down(1);
  } while (heap_len >= 2);
  heap[--heap_max] = heap[1];

  // Parents sit before their children from heap_max on.
  std::array<int, HuffmanCode::kMaxBits + 1> bl_count{};
  len[heap[heap_max]] = 0;
  int overflow = 0;
  for (int h = heap_max + 1; h < kHeapSize; ++h) {
    const int n = heap[h];
    int bits = len[dad[n]] + 1;
    if (bits > max_length) {
      bits = max_length;
      // Inner nodes count too. Nodes over the limit come in sibling pairs, so the total is even
      // and the steps of two below end at zero.
      overflow += 1;
    }
    len[n] = bits;
    if (n <= max_code) bl_count[bits] += 1;
  }
  if (overflow > 0) {
    do {
      int bits = max_length - 1;
      while (bl_count[bits] == 0) bits -= 1;
      // A leaf at this level becomes an inner node over itself and one leaf from the lowest level.
      // With a limit of 7 and bits at 6, level 6 loses one and level 7 gains 2 - 1 = 1.
      bl_count[bits] -= 1;
      bl_count[bits + 1] += 2;
      bl_count[max_length] -= 1;
      overflow -= 2;
    } while (overflow > 0);
    // The least frequent leaves, last in the heap, take the longest codes.
    int h = kHeapSize;
    for (int bits = max_length; bits != 0; --bits) {
      for (int n = bl_count[bits]; n != 0;) {
        const int m = heap[--h];
        // Inner nodes are numbered from elems up, above max_code, and get no code.
        if (m > max_code) continue;
        len[m] = bits;
        n -= 1;
      }
    }
  }
  for (int n = 0; n < elems; ++n) lengths[n] = static_cast<uint8_t>(freq[n] != 0 ? len[n] : 0);
}

// Walks the run-length coding of lengths[0, max_code] as zlib chooses it,
// calling emit(symbol, extra value, extra bits) for each code-length symbol.
template <typename Emit>
void run_lengths(std::span<const uint8_t> lengths, int max_code, Emit emit) {
  int prevlen = -1;
  int nextlen = lengths[0];
  int count = 0;
  int max_count = nextlen == 0 ? 138 : 7;
  int min_count = nextlen == 0 ? 3 : 4;
  for (int n = 0; n <= max_code; ++n) {
    const int curlen = nextlen;
    // -1 equals no length, so the last run is closed.
    nextlen = n + 1 <= max_code ? lengths[n + 1] : -1;
    if (++count < max_count && curlen == nextlen) continue;
    if (count < min_count) {
      for (; count > 0; --count) emit(curlen, 0, 0);
    } else if (curlen != 0) {
      // Symbol 16 repeats the previous length, so a new length first goes out once. Ten 8s after
      // another length become 8, a 16 for six more and a 16 for the last three.
      if (curlen != prevlen) {
        emit(curlen, 0, 0);
        count -= 1;
      }
      emit(16, count - 3, 2);
    } else if (count <= 10) {
      emit(17, count - 3, 3);
    } else {
      emit(18, count - 11, 7);
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      max_count = 138;
      min_count = 3;
    } else if (curlen == nextlen) {
      max_count = 6;
      min_count = 3;
    } else {
      max_count = 7;
      min_count = 4;
    }
  }
}

}  // namespace

void SymbolCounts::add(Token token, uint8_t literal) {
  if (token.length == 0) {
    literals[literal] += 1;
  } else {
    // 257 skips the 256 byte values and the end-of-block symbol.
    literals[257 + length_code(token.length)] += 1;
    distances[distance_code(token.distance)] += 1;
  }
}

void predict_dynamic_header(std::span<const Token> tokens, std::span<const uint8_t> raw, size_t position,
                            std::vector<uint8_t>& header, uint32_t& header_bits) {
  SymbolCounts counts;
  for (const Token& token : tokens) {
    // raw[position] is read for a match too, though add ignores it then, so each token must start
    // inside raw.
    counts.add(token, raw[position]);
    position += token.span();
  }
  predict_dynamic_header(counts, header, header_bits);
}

void predict_dynamic_header(const SymbolCounts& counts, std::vector<uint8_t>& header, uint32_t& header_bits) {
  std::array<uint32_t, kLiteralCodes> literal_counts = counts.literals;
  const std::array<uint32_t, kDistanceTreeCodes>& distance_counts = counts.distances;
  // Set, not added, as a block ends with this symbol once. It also keeps literal_max at 256 or
  // more, so literal_max + 1 - 257 below cannot go negative.
  literal_counts[kEndOfBlock] = 1;
  std::array<uint8_t, kLiteralCodes> literal_lengths{};
  std::array<uint8_t, kDistanceTreeCodes> distance_lengths{};
  int literal_max = 0;
  int distance_max = 0;
  build_lengths(literal_counts, 15, literal_lengths, literal_max);
  build_lengths(distance_counts, 15, distance_lengths, distance_max);

  std::array<uint32_t, kCodeLengthCodes> code_length_counts{};
  auto count = [&](int symbol, int, unsigned) { code_length_counts[static_cast<size_t>(symbol)] += 1; };
  run_lengths(literal_lengths, literal_max, count);
  // A separate walk, so no run crosses from the literal lengths into the distance lengths, though
  // deflate allows it.
  run_lengths(distance_lengths, distance_max, count);
  std::array<uint8_t, kCodeLengthCodes> code_length_lengths{};
  int code_length_max = 0;
  // A limit of 7 lets these lengths fit the 3-bit fields below.
  build_lengths(code_length_counts, 7, code_length_lengths, code_length_max);
  // At least four lengths are sent, because the 4-bit field holds their number less 4.
  int last = kCodeLengthCodes - 1;
  while (last >= 3 && code_length_lengths[kCodeLengthOrder[static_cast<size_t>(last)]] == 0) last -= 1;

  HuffmanCode code_lengths;
  code_lengths.build(code_length_lengths);
  header.clear();
  BitWriter out(header, SIZE_MAX);
  out.bits(static_cast<uint32_t>(literal_max + 1 - 257), 5);
  out.bits(static_cast<uint32_t>(distance_max), 5);
  out.bits(static_cast<uint32_t>(last + 1 - 4), 4);
  for (int rank = 0; rank <= last; ++rank) {
    out.bits(code_length_lengths[kCodeLengthOrder[static_cast<size_t>(rank)]], 3);
  }
  auto send = [&](int symbol, int extra, unsigned extra_bits) {
    out.bits(code_lengths.code(static_cast<unsigned>(symbol)), code_lengths.length(static_cast<unsigned>(symbol)));
    out.bits(static_cast<uint32_t>(extra), extra_bits);
  };
  run_lengths(literal_lengths, literal_max, send);
  run_lengths(distance_lengths, distance_max, send);
  header_bits = static_cast<uint32_t>(header.size() * 8 - out.to_byte_boundary());
}

}  // namespace tolvu::recompress
