/*
 * Decodes the first scan of a JPEG into a flat list of symbols for tests to compare against. One
 * pass over the marker segments collects code tables, frame, restart interval and scan components.
 * It stops at the scan header, and a second pass reads the entropy-coded data MCU by MCU. Bits,
 * symbols and extra bits are read by lambdas that share the read position and a broken flag, which
 * ends the decoding after the current MCU.
 */
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tolvu::testing {

// A plain byte-at-a-time decoder of the first scan of a baseline JPEG, written
// independently of the model: it walks the JPEG markers, builds canonical codes,
// reads the entropy-coded data with its stuffing and restart markers, and
// lists every Huffman symbol in order, with the running DC value after each
// DC coefficient.
struct ReferenceCoefficient {
  // For a DC entry this is the bit size of the difference. For an AC entry it is the zero run in
  // the high four bits and the size in the low four.
  int symbol;
  bool dc;
  int dc_value;
};

struct ReferenceScan {
  // Stays false on each early return, so callers must check it before using the lists.
  bool ok = false;
  int width = 0, height = 0;
  int blocks_per_mcu = 0;
  int restarts = 0;
  std::vector<ReferenceCoefficient> coefficients;
};

inline ReferenceScan decode_reference_scan(const std::vector<uint8_t>& d) {
  ReferenceScan out;
  std::map<std::pair<int, int>, int> codes[8];  // (length, code) -> symbol
  struct Component {
    int id, h, v;
  };
  std::vector<Component> frame;
  struct ScanComponent {
    int frame_index, dc, ac;
  };
  std::vector<ScanComponent> scan;
  int restart_interval = 0;
  size_t i = 2, p = 0;
  for (;;) {
    if (i + 4 > d.size() || d[i] != 0xFF) return out;
    const int marker = d[i + 1];
    const size_t length = 256u * d[i + 2] + d[i + 3];
    const size_t seg = i + 4, end = i + 2 + length;
    if (end > d.size()) return out;
    if (marker == 0xC4) {
      for (size_t q = seg; q < end;) {
        // Tables are numbered 4 * class + id, which is why AC lookups below add 4.
        const int k = 4 * (d[q] >> 4) + (d[q] & 15);
        size_t v = q + 17;
        int code = 0;
        for (int n = 1; n <= 16; ++n) {
          // Codes of one length count upward and are doubled for the next length: two codes of
          // length 2 are 00 and 01, and length 3 then starts at 100.
          for (int c = 0; c < d[q + n]; ++c) codes[k][{n, code++}] = d[v++];
          code <<= 1;
        }
        q = v;
      }
    } else if (marker == 0xC0) {
      out.height = 256 * d[seg + 1] + d[seg + 2];
      out.width = 256 * d[seg + 3] + d[seg + 4];
      for (int c = 0; c < d[seg + 5]; ++c) {
        frame.push_back({d[seg + 6 + 3 * c], d[seg + 7 + 3 * c] >> 4, d[seg + 7 + 3 * c] & 15});
      }
    } else if (marker == 0xDD) {
      restart_interval = 256 * d[seg] + d[seg + 1];
    } else if (marker == 0xDA) {
      for (int c = 0; c < d[seg]; ++c) {
        for (size_t f = 0; f < frame.size(); ++f) {
          if (frame[f].id == d[seg + 1 + 2 * c]) {
            scan.push_back({static_cast<int>(f), d[seg + 2 + 2 * c] >> 4, d[seg + 2 + 2 * c] & 15});
          }
        }
      }
      p = end;
      break;
    }
    i = end;
  }

  int hmax = 0, vmax = 0;
  for (const Component& c : frame) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  for (const ScanComponent& s : scan) out.blocks_per_mcu += frame[s.frame_index].h * frame[s.frame_index].v;
  // Partial MCUs at the right and bottom edges count as whole ones: a width of 17 with hmax 1
  // gives 24 / 8 = 3 columns.
  const int mcus = ((out.width + 8 * hmax - 1) / (8 * hmax)) * ((out.height + 8 * vmax - 1) / (8 * vmax));

  int bits_left = 0, current = 0;
  bool broken = false;
  auto read_bit = [&]() {
    if (bits_left == 0) {
      if (p >= d.size()) {
        broken = true;
        return 0;
      }
      current = d[p++];
      if (current == 0xFF) {
        // An FF is data only when a zero follows, and that zero is dropped. Anything else is a
        // marker inside a block.
        if (p < d.size() && d[p] == 0) {
          ++p;
        } else {
          broken = true;
        }
      }
      bits_left = 8;
    }
    return (current >> --bits_left) & 1;
  };
  auto read_symbol = [&](int k) {
    int code = 0;
    for (int n = 1; n <= 16; ++n) {
      code = 2 * code + read_bit();
      auto it = codes[k].find({n, code});
      if (it != codes[k].end()) return it->second;
    }
    broken = true;
    return 0;
  };
  auto read_bits = [&](int n) {
    int x = 0;
    for (int j = 0; j < n; ++j) x = 2 * x + read_bit();
    return x;
  };

  std::vector<int> predictors(scan.size(), 0);
  for (int mcu = 0; mcu < mcus && !broken; ++mcu) {
    if (restart_interval > 0 && mcu > 0 && mcu % restart_interval == 0) {
      // Drops the fill bits left in the last byte, so that the restart marker is read from a byte
      // boundary.
      bits_left = 0;
      if (p + 1 >= d.size() || d[p] != 0xFF || (d[p + 1] & 0xF8) != 0xD0) return out;
      p += 2;
      ++out.restarts;
      std::fill(predictors.begin(), predictors.end(), 0);
    }
    for (size_t s = 0; s < scan.size(); ++s) {
      const Component& c = frame[scan[s].frame_index];
      for (int b = 0; b < c.h * c.v; ++b) {
        const int size = read_symbol(scan[s].dc);
        int x = read_bits(size);
        // A leading zero bit means a negative difference: with size 3, the bits 101 give 5, while
        // 010 gives 2 - 7 = -5.
        if (size > 0 && x < (1 << (size - 1))) x -= (1 << size) - 1;
        predictors[s] += x;
        out.coefficients.push_back({size, true, predictors[s]});
        for (int k = 1; k < 64;) {
          const int symbol = read_symbol(4 + scan[s].ac);
          out.coefficients.push_back({symbol, false, 0});
          if (symbol == 0) break;
          read_bits(symbol & 15);
          // Skips the run and the coefficient itself. 0xF0 has no extra bits and moves on by 16.
          k += (symbol >> 4) + 1;
        }
      }
    }
  }
  out.ok = !broken;
  return out;
}

}  // namespace tolvu::testing
