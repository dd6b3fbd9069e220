/*
 * Checks the model that spots a JPEG inside a byte stream, reads its Huffman tables and follows
 * its scan bit by bit. Streams are fixtures or small hand-assembled JPEGs whose codes are known in
 * advance. A feeder passes them to the model and records, for each predicted bit, the value
 * returned and the number of inputs added, while a callback lets a test look at the decoder
 * between bits. Expected results come from hand-traced tables or from a separate reference
 * decoder. Notes are taken around a feed, because the size note appears when the tables are built
 * and an empty one shows that they were not.
 */
#include "models/jpeg_modeler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "models/jpeg_reference_decoder.h"
#include "models/jpeg_stream_feeder.h"

namespace tolvu {
namespace {

using testing::decode_reference_scan;
using testing::find_marker;
using testing::JpegStreamFeeder;
using testing::read_fixture;
using Bytes = std::vector<uint8_t>;

// --- Building small JPEG streams -------------------------------------------

Bytes jpeg_marker(uint8_t marker, const Bytes& payload) {
  // The length field counts its own two bytes but not the two marker bytes. A 14-byte payload
  // gives n = 16, stored as 00 10, and 18 bytes in all.
  const size_t n = payload.size() + 2;
  Bytes out(n + 2);
  out[0] = 0xFF;
  out[1] = marker;
  out[2] = static_cast<uint8_t>(n >> 8);
  out[3] = static_cast<uint8_t>(n);
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

// The 14 payload bytes give the marker length 16, on which the boundaries in the skip count test
// depend.
Bytes app0() { return jpeg_marker(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}); }

// Returns the table without a marker around it, so that several can share one. The first byte
// holds the class in the high half and the id in the low half: class 1, id 3 gives 0x13. counts[n]
// is the number of codes of length n + 1; lengths beyond the list get 0, since the format wants
// sixteen counts.
Bytes huffman_table(int table_class, int id, const std::vector<int>& counts, const Bytes& values) {
  Bytes t{static_cast<uint8_t>(16 * table_class + id)};
  for (int n = 0; n < 16; ++n) t.push_back(static_cast<uint8_t>(n < static_cast<int>(counts.size()) ? counts[n] : 0));
  t.insert(t.end(), values.begin(), values.end());
  return t;
}

// Takes the width first, though the marker stores the height first. The single component has
// sampling 1x1, so an MCU is one 8x8 block and a 16x8 picture has two of them in one row.
Bytes frame_1x1(int width, int height) {
  return jpeg_marker(0xC0, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                            static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
}

// One component using DC and AC table 0. The six payload bytes make the marker length 8, which is
// the 2c + 6 required for c = 1, so scan data starts 10 bytes after the FF of this marker.
Bytes scan_1() { return jpeg_marker(0xDA, {1, 1, 0x00, 0, 63, 0}); }

// Packs a string of '0'/'1' into bytes, fills the last byte with ones and
// stuffs a zero after every FF.
Bytes entropy_data(const std::string& bits) {
  // For "0000" the loop ends with c = 0 and n = 4, and the fill gives (0 << 4) | 15 = 0x0F.
  // Stuffing sits in put() so that a last byte which becomes FF through its fill bits is followed
  // by a zero too.
  Bytes out;
  int c = 0, n = 0;
  auto put = [&](int byte) {
    out.push_back(static_cast<uint8_t>(byte));
    if (byte == 0xFF) out.push_back(0);
  };
  for (char b : bits) {
    c = 2 * c + (b == '1');
    if (++n == 8) {
      put(c);
      c = n = 0;
    }
  }
  if (n > 0) put((c << (8 - n)) | ((1 << (8 - n)) - 1));
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// DC table 0: "00" -> size 0, "01" -> size 3. AC table 0: "00" end of block,
// "01" -> 0x01, "100" -> 0x11, "101" -> 0xF0 (sixteen zeros).
Bytes small_tables() {
  // Both tables travel in one marker, so this counts as a single table marker. Codes of a length
  // continue from twice the end of the previous length: after 00 and 01 the next value is 2, which
  // doubles to 4, hence 100 and 101.
  return jpeg_marker(0xC4, concat({huffman_table(0, 0, {0, 2}, {0x00, 0x03}),
                                   huffman_table(1, 0, {0, 2, 2}, {0x00, 0x01, 0x11, 0xF0})}));
}

// The frame holds two blocks, so a complete scan needs bits for both. A shorter string is still
// accepted here; entropy_data() then pads it with ones up to the byte boundary.
Bytes small_jpeg(const std::string& bits) {
  return concat({{0xFF, 0xD8}, app0(), small_tables(), frame_1x1(16, 8), scan_1(), entropy_data(bits), {0xFF, 0xD9}});
}

// Returns per coded byte (position) the value the model returned for it;
// checks on the way that all eight bits of a byte agree and that an input is
// added only when the model says so.
std::vector<int> per_byte_returns(const JpegStreamFeeder& f) {
  // Groups the per-bit records by position. It relies on the first record being for position 0 and
  // on positions growing by one: a position equal to the size so far opens a new entry, any other
  // is compared with the newest entry.
  std::vector<int> out;
  for (const auto& r : f.results) {
    EXPECT_TRUE(r.returned == 0 || r.returned == 1);
    // With returned limited to 0 or 1, this allows at most one input per bit and none while the
    // model reports that it is off the JPEG path.
    EXPECT_LE(r.inputs, r.returned);
    // The calls made while r.pos bytes are complete predict the bits of byte r.pos.
    if (static_cast<size_t>(r.pos) == out.size()) {
      out.push_back(r.returned);
    } else {
      EXPECT_EQ(out.back(), r.returned) << "at " << r.pos << ":" << r.bit_index;
    }
  }
  return out;
}

std::string captured_feed(JpegStreamFeeder& f, const Bytes& data) {
  // The result of this first call is dropped, so the returned text covers only the feed between
  // the two calls.
  f.take_notes();
  f.bytes(data);
  return f.take_notes();
}

// --- Table construction ------------------------------------------------------

TEST(JpegModeler, BuildsCodeRangesFromTheStandardTables) {
  const Bytes jpg = read_fixture("gray16.jpg");
  ASSERT_FALSE(jpg.empty());
  JpegStreamFeeder f;
  captured_feed(f, jpg);
  const JpegModeler& m = *f.model;
  EXPECT_EQ(m.table_marker_count(), 2);

  // The codes of one length are the half-open range from first to end, and value_index is where
  // their symbols start. The table number is 4 * class + id, and each table owns 256 symbol
  // places, so AC table 0 is table 4 and starts at 1024.
  struct Case {
    int table, length;
    uint32_t first, end;
    int32_t value_index;
  };
  // The first code of a length is twice the end of the length before. DC length 2 ends at 1, so
  // length 3 starts at 2, and its five codes give end 7; length 4 then starts at 14, with 1 + 5 =
  // 6 symbols before it. A length without codes has first equal to end, but keeps doubling, as
  // lengths 10 and 13 show.
  const Case cases[] = {
      // DC luminance: counts 0 1 5 1 1 1 1 1 1 0 ..., values 0..11.
      {0, 1, 0, 0, 0},
      {0, 2, 0, 1, 0},
      {0, 3, 2, 7, 1},
      {0, 4, 14, 15, 6},
      {0, 9, 510, 511, 11},
      {0, 10, 1022, 1022, 12},
      // AC luminance (k = 4): counts 0 2 1 3 3 2 4 3 5 5 4 4 0 0 1 125.
      {4, 2, 0, 2, 1024},
      {4, 3, 4, 5, 1026},
      {4, 4, 10, 13, 1027},
      {4, 12, 4084, 4088, 1056},
      {4, 13, 8176, 8176, 1060},
      {4, 15, 32704, 32705, 1060},
      {4, 16, 65410, 65535, 1061},
  };
  for (const Case& c : cases) {
    const auto& r = m.code_range(c.table, c.length);
    EXPECT_EQ(r.first, c.first) << c.table << "/" << c.length;
    EXPECT_EQ(r.end, c.end) << c.table << "/" << c.length;
    EXPECT_EQ(r.value_index, c.value_index) << c.table << "/" << c.length;
  }
  EXPECT_EQ(m.code_value(0), 0);
  EXPECT_EQ(m.code_value(11), 11);
  EXPECT_EQ(m.code_value(1024), 0x01);  // AC symbols begin 01 02 03 00 04 11
  EXPECT_EQ(m.code_value(1027), 0x00);
  EXPECT_EQ(m.code_value(1029), 0x11);
  // AC table 0 has 162 symbols, so its last index is 1024 + 161 = 1185.
  EXPECT_EQ(m.code_value(1185), 0xFA);  // the last of the 162
}

TEST(JpegModeler, NotePrintedAtSecondBitOfScanData) {
  const Bytes jpg = read_fixture("gray16.jpg");
  JpegStreamFeeder f;
  int32_t built_at_pos = -1;
  int built_at_bit = -1;
  f.take_notes();
  f.bytes(jpg, [&] {
    // The negative start value keeps only the first sighting. mcu_coefs turns nonzero when the
    // tables are built, which makes it the sign to watch for.
    if (built_at_pos < 0 && f.model->decoder().mcu_coefs != 0) {
      built_at_pos = f.coding().history_position;
      built_at_bit = f.coding().bit_index;
    }
  });
  EXPECT_EQ(f.take_notes(), "JPEG 16x16 ");
  // At this point the position still names the first scan byte and one of its bits has been coded,
  // so building is seen before the second bit is predicted.
  EXPECT_EQ(built_at_pos, f.model->data_start());
  EXPECT_EQ(built_at_bit, 1);
  // One component without subsampling makes a 64-coefficient MCU, and 16 pixels across make two
  // MCUs per row.
  EXPECT_EQ(f.model->decoder().mcu_coefs, 64);
  EXPECT_EQ(f.model->decoder().mcus_per_row, 2);
}

// --- Bit-level decoding ------------------------------------------------------

TEST(JpegModeler, DecoderPositionAfterKnownCodes) {
  // Block 1: DC "01"+"101" (+5), AC "01"+"1" (+1), "100"+"0" (a zero, then -1),
  // "101" (sixteen zeros), "00" end of block. Block 2: DC "00", AC "00".
  const std::string bits = "01101"
                           "011"
                           "1000"
                           "101"
                           "00"
                           "00"
                           "00";
  const Bytes jpg = small_jpeg(bits);
  // The 21 bits and three fill ones pack to 6B 8A 07. None of these is FF, so no stuffed zero
  // shifts the start of the data.
  const auto start = jpg.end() - 2 - 3;  // three data bytes before the end marker
  // Decoder state after one coded bit. code_length also counts the extra bits that follow the
  // Huffman code, and symbol stays -1 until the Huffman code is known. Both return to rest when
  // the last extra bit has been read.
  struct After {
    int32_t coef_index, code_length, symbol, last_dc;
  };
  std::vector<After> trace;
  JpegStreamFeeder g;
  g.take_notes();
  // The headers are fed without a callback, so the trace holds just the 3 * 8 = 24 bits of scan
  // data.
  g.bytes(Bytes(jpg.begin(), start));
  g.bytes(Bytes(start, jpg.end() - 2), [&] {
    const JpegDecoderState& d = g.model->decoder();
    trace.push_back({d.coef_index, d.code_length, d.symbol, d.last_dc});
  });
  EXPECT_EQ(g.take_notes(), "JPEG 16x8 ");

  ASSERT_EQ(trace.size(), 24u);
  // Symbol 3 is known after "01", then three extra bits 101 give +5 and the position moves to 1.
  // Codes without extra bits, such as "00" and "101", finish on their last bit, so their symbol
  // never shows here. Symbol 0x11 skips one zero and moves from 2 to 4, and 0xF0 moves from 4 to
  // 20. An end of block returns to 0 because one block is a whole MCU. The fill ones match no DC
  // code, so only the length grows.
  const After expected[] = {
      {0, 1, -1, 0},  {0, 2, 3, 0},  {0, 3, 3, 0},    {0, 4, 3, 0},  {1, 0, -1, 5},  // DC +5
      {1, 1, -1, 5},  {1, 2, 1, 5},  {2, 0, -1, 5},                                  // AC +1
      {2, 1, -1, 5},  {2, 2, -1, 5}, {2, 3, 0x11, 5}, {4, 0, -1, 5},                 // zero, -1
      {4, 1, -1, 5},  {4, 2, -1, 5}, {20, 0, -1, 5},                                 // 16 zeros
      {20, 1, -1, 5}, {0, 0, -1, 5},                                                 // end of block
      {0, 1, -1, 5},  {1, 0, -1, 5},                                                 // DC 0
      {1, 1, -1, 5},  {0, 0, -1, 5},                                                 // end of block
      {0, 1, -1, 5},  {0, 2, -1, 5}, {0, 3, -1, 5},                                  // fill ones
  };
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].coef_index, expected[i].coef_index) << "bit " << i;
    EXPECT_EQ(trace[i].code_length, expected[i].code_length) << "bit " << i;
    EXPECT_EQ(trace[i].symbol, expected[i].symbol) << "bit " << i;
    EXPECT_EQ(trace[i].last_dc, expected[i].last_dc) << "bit " << i;
  }

  const JpegDecoderState& d = g.model->decoder();
  // A block takes 64 history bytes even when it ends early, so two blocks give 128. The fill bits
  // complete no code and add nothing.
  EXPECT_EQ(d.coef_history_pos, 128u);
  // The DC byte is (5 + 1023) >> 3 = 0x80. A skipped zero is stored as the zeros left in its run
  // in the high half and the size of the coming coefficient in the low half: 0x11 is one zero
  // before a size 1 value. The coefficient closing the run has its size in the high half, giving
  // 0x1E for +1 and 0x1C for -1.
  Bytes block1{0x80, 0x1E, 0x11, 0x1C};
  // Symbol 0xF0 is a run of 15 with size 0: fifteen bytes F0, E0 down to 10, then 0x0C for the
  // sixteenth zero. With the four bytes before them that makes 20, the position seen in the trace.
  for (int r = 15; r >= 1; --r) block1.push_back(static_cast<uint8_t>(r << 4));
  block1.push_back(0x0C);
  block1.resize(64, 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(d.coef_history[i], block1[i]) << "byte " << i;
  EXPECT_EQ(d.coef_history[64], 0x80);  // (5 + 1023) >> 3
  for (int i = 65; i < 128; ++i) EXPECT_EQ(d.coef_history[i], 0) << "byte " << i;
  EXPECT_EQ(d.mcu_column, 0);           // two MCUs per row, both done
  EXPECT_EQ(d.size_sum_history[0], 5);  // 3 + 1 + 1 + 0 of the first block
  EXPECT_EQ(d.size_sum, 0);
  // The last three completed codes are the end of block 1 and then the DC and end of block codes
  // of block 2, and all have symbol 0.
  EXPECT_EQ(d.symbols[0], 0);
  EXPECT_EQ(d.symbols[1], 0);
  EXPECT_EQ(d.symbols[2], 0);
  EXPECT_EQ(d.code_hash, combine_hash(0, 2));
  EXPECT_EQ(g.model->phase(), 2);
}

// Runs the model over a fixture and compares every symbol it decodes with the
// reference decoder's, in order, with the DC value after every DC code.
void expect_symbols_match_reference(const std::string& name, int expected_restarts) {
  const Bytes jpg = read_fixture(name);
  const auto ref = decode_reference_scan(jpg);
  ASSERT_TRUE(ref.ok) << name;
  EXPECT_EQ(ref.restarts, expected_restarts);

  JpegStreamFeeder f;
  std::vector<testing::ReferenceCoefficient> got;
  uint32_t history_pos = 0;
  bool blocks_whole = true;
  f.take_notes();
  f.bytes(jpg, [&] {
    const JpegDecoderState& d = f.model->decoder();
    // Each completed code adds at least one byte to the history, so an unchanged position means
    // that the bit finished no code. A bit can finish at most one code, so looking once per bit
    // misses none.
    if (d.coef_history_pos == history_pos) return;
    history_pos = d.coef_history_pos;
    // An AC code starts at position 1 or later and moves on by at least one, so it ends at 2 or
    // beyond, or at a multiple of 64 when it closes the block.
    const bool dc = (d.coef_index & 63) == 1;  // only a DC code ends there
    // Right after a DC code the history holds whole earlier blocks plus one byte. Any other
    // remainder means that an earlier block did not fill its 64 bytes.
    if (dc && d.coef_history_pos % 64 != 1) blocks_whole = false;
    got.push_back({d.symbols[0], dc, dc ? d.last_dc : 0});
  });
  const std::string note = f.take_notes();
  EXPECT_EQ(note, "JPEG " + std::to_string(ref.width) + "x" + std::to_string(ref.height) + " ");
  EXPECT_TRUE(blocks_whole);
  // The check in the callback needs a following DC code, so the last block is covered here.
  EXPECT_EQ(f.model->decoder().coef_history_pos % 64, 0u);

  // Stops the test on a mismatch, because the loop reads both lists with the same index.
  ASSERT_EQ(got.size(), ref.coefficients.size()) << name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].symbol, ref.coefficients[i].symbol) << name << " coefficient " << i;
    EXPECT_EQ(got[i].dc, ref.coefficients[i].dc) << name << " coefficient " << i;
    EXPECT_EQ(got[i].dc_value, ref.coefficients[i].dc_value) << name << " coefficient " << i;
  }
  const auto blocks = std::count_if(ref.coefficients.begin(), ref.coefficients.end(),
                                    [](const auto& c) { return c.dc; });
  EXPECT_EQ(f.model->decoder().coef_history_pos, 64u * static_cast<uint32_t>(blocks));
}

TEST(JpegModeler, SymbolsEqualTheEncodersGrayscale) { expect_symbols_match_reference("gray16.jpg", 0); }

TEST(JpegModeler, SymbolsEqualTheEncodersColour) { expect_symbols_match_reference("color64.jpg", 0); }

TEST(JpegModeler, DecodingSurvivesEveryRestartMarker) {
  expect_symbols_match_reference("color420_rst.jpg", 5);

  const Bytes jpg = read_fixture("color420_rst.jpg");
  JpegStreamFeeder f;
  int restarts_seen = 0;
  f.take_notes();
  f.bytes(jpg, [&] {
    // Masking with F8 accepts D0 to D7, the eight restart markers: D3 & F8 is D0. Entropy-coded
    // data cannot imitate them, since a zero is stuffed after each FF there.
    if (f.coding().bit_index == 0 && f.coding().back(2) == 0xFF && (f.coding().back(1) & 0xF8) == 0xD0) {
      ++restarts_seen;
      const JpegDecoderState& d = f.model->decoder();
      // A restart drops the code in progress and the DC prediction but not the tables, and the
      // phase stays 2, so decoding goes on with the next byte.
      EXPECT_EQ(d.coef_index, 0);
      EXPECT_EQ(d.code_length, 0);
      EXPECT_EQ(d.symbol, -1);
      EXPECT_EQ(d.dc_predictors[0], 0);
      EXPECT_EQ(f.model->phase(), 2);
    }
  });
  f.take_notes();
  EXPECT_EQ(restarts_seen, 5);
  const JpegDecoderState& d = f.model->decoder();
  // With 4:2:0 sampling an MCU has four luminance blocks and one for each colour component: 6 * 64
  // = 384. The two colour components share table 1.
  EXPECT_EQ(d.mcu_coefs, 384);
  const int dc[] = {0, 0, 0, 0, 1, 1}, component[] = {0, 0, 0, 0, 1, 2};
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(d.block_dc_table[b], dc[b]);
    EXPECT_EQ(d.block_ac_table[b], dc[b]);
    EXPECT_EQ(d.block_component[b], component[b]);
  }
}

// --- Where the JPEG path starts and ends ---------------------------------------

TEST(JpegModeler, PathRunsFromScanHeaderToTheByteAfterEndOfImage) {
  Bytes jpg = read_fixture("gray16.jpg");
  const int sos = find_marker(jpg, 0xDA);
  ASSERT_GT(sos, 0);
  // eoi is computed from the file size, so the fixture has to end exactly with the end marker.
  ASSERT_EQ(jpg[jpg.size() - 2], 0xFF);
  ASSERT_EQ(jpg[jpg.size() - 1], 0xD9);
  const int eoi = static_cast<int>(jpg.size()) - 2;
  // Three bytes in front show that the JPEG is found at an offset; positions in the stream are
  // therefore 3 higher than in the file.
  Bytes stream = {'a', 'b', 'c'};
  stream.insert(stream.end(), jpg.begin(), jpg.end());
  for (const char* t = "trailing text"; *t; ++t) stream.push_back(static_cast<uint8_t>(*t));

  JpegStreamFeeder f;
  captured_feed(f, stream);
  const std::vector<int> returns = per_byte_returns(f);
  ASSERT_EQ(returns.size(), stream.size() + 1);  // the last call predicts a byte never coded
  for (int pos = 0; pos < static_cast<int>(stream.size()); ++pos) {
    const int in_jpeg = pos - 3;
    // The path opens at sos + 5, once the marker, its length and the component count have been
    // read. It still covers eoi + 2, the byte after the end marker.
    const int expected = in_jpeg >= sos + 5 && in_jpeg <= eoi + 2 ? 1 : 0;
    EXPECT_EQ(returns[pos], expected) << "byte " << pos;
  }
  // Every bit from the scan header to the end of image carries one input; the
  // byte after the end marker carries none.
  for (const auto& r : f.results) {
    const int pos = r.pos - 3;  // the byte whose bit is predicted, within the JPEG
    // One byte less than for the returned value: at eoi + 2 the model still returns 1 but adds no
    // input.
    const int expected = pos >= sos + 5 && pos <= eoi + 1 ? 1 : 0;
    EXPECT_EQ(r.inputs, expected) << r.pos << ":" << r.bit_index;
  }
  EXPECT_EQ(f.model->phase(), 0);
}

TEST(JpegModeler, ApplicationMarkerSuspendsTestsAndTablesAfterItAreRecorded) {
  // APP0 of length 16 directly followed by the table marker.
  const Bytes jpg = small_jpeg("0000");
  JpegStreamFeeder f;
  std::map<int32_t, int32_t> skip;  // by boundary: bytes coded so far
  f.take_notes();
  f.bytes(jpg, [&] {
    if (f.coding().bit_index == 0) skip[f.coding().history_position] = f.model->skip_count();
  });
  f.take_notes();
  // FF D8, FF E0, length 00 10 (boundary 6), 14 bytes, FF C4 and its length.
  EXPECT_EQ(skip[5], 0);
  // The count is the marker length plus 2. At boundary 6 there are 14 payload bytes left, and the
  // other 4 cover the code and length of the next marker. It falls by one per byte and reaches 0
  // at boundary 24, just when the table marker's length is complete, so that marker is still
  // recorded.
  EXPECT_EQ(skip[6], 18);
  for (int k = 7; k <= 6 + 16 + 1; ++k) EXPECT_GT(skip[k], 0) << "boundary " << k;
  EXPECT_EQ(skip[6 + 16 + 2], 0);
  EXPECT_EQ(f.model->table_marker_count(), 1);
}

// --- JPEGs that are not decoded ------------------------------------------------

TEST(JpegModeler, NonBaselineJpegsGetNoTables) {
  // Progressive: the first scan is followed (the predictor runs with the
  // decoder at rest), the marker after it ends the JPEG, later scans are not.
  for (const char* name : {"progressive.jpg"}) {
    const Bytes jpg = read_fixture(name);
    const int sos = find_marker(jpg, 0xDA);
    JpegStreamFeeder f;
    EXPECT_EQ(captured_feed(f, jpg), "");
    EXPECT_EQ(f.model->decoder().mcu_coefs, 0);
    const std::vector<int> returns = per_byte_returns(f);
    int first_end = -1;
    for (size_t i = static_cast<size_t>(f.model->data_start()); i + 1 < jpg.size(); ++i) {
      // FF 00 is a stuffed data byte and FF D0 to FF D7 are restarts, so neither ends a scan. The
      // first other marker does.
      if (jpg[i] == 0xFF && jpg[i + 1] != 0 && (jpg[i + 1] & 0xF8) != 0xD0) {
        first_end = static_cast<int>(i);
        break;
      }
    }
    ASSERT_GT(first_end, sos);
    for (int pos = 0; pos < static_cast<int>(jpg.size()); ++pos) {
      EXPECT_EQ(returns[pos], pos >= sos + 5 && pos <= first_end + 2 ? 1 : 0) << name << " byte " << pos;
    }
    int silent = 0;
    for (const auto& r : f.results) {
      // Positions from first_end on are left out, because the byte after the closing marker also
      // returns 1 without an input and would add eight to the count.
      if (r.returned == 1 && r.inputs == 0 && r.pos < first_end) ++silent;
    }
    EXPECT_EQ(silent, 1);  // the bit at which the tables would have been built
  }

  // Arithmetic coding has no Huffman tables: off at the first scan bit.
  {
    const Bytes jpg = read_fixture("arithmetic.jpg");
    JpegStreamFeeder f;
    EXPECT_EQ(captured_feed(f, jpg), "");
    EXPECT_EQ(f.model->table_marker_count(), 0);
    const std::vector<int> returns = per_byte_returns(f);
    const int32_t data_start = f.model->data_start();
    const int sos = find_marker(jpg, 0xDA);
    for (int pos = 0; pos < static_cast<int>(jpg.size()); ++pos) {
      // The returned value holds for a whole byte, so the first data byte still counts as on the
      // path although the model switches off within it.
      EXPECT_EQ(returns[pos], pos >= sos + 5 && pos <= data_start ? 1 : 0) << "byte " << pos;
    }
  }
}

TEST(JpegModeler, StreamsThatAreIgnoredOrSwitchedOff) {
  const Bytes gray = read_fixture("gray16.jpg");
  const int app = find_marker(gray, 0xE0);
  // The marker length includes its own two bytes, so adding it to the position of the length field
  // lands on the next marker.
  const int app_end = app + 2 + 256 * gray[app + 2] + gray[app + 3];
  Bytes no_app{0xFF, 0xD8};
  no_app.insert(no_app.end(), gray.begin() + app_end, gray.end());  // FF D8 FF DB ...
  Bytes extended = gray;
  // Only the marker code changes; frame contents, tables and scan stay valid. The model then
  // follows the scan with the decoder at rest instead of switching off.
  extended[find_marker(gray, 0xC0) + 1] = 0xC1;

  const std::string bits = "0000";
  // The 2198 payload bytes and the length field make the marker length 2200.
  Bytes long_table_marker = concat({{0xFF, 0xD8},
                                    app0(),
                                    small_tables(),
                                    jpeg_marker(0xC4, Bytes(2198, 0)),
                                    frame_1x1(16, 8),
                                    scan_1(),
                                    entropy_data(bits),
                                    {0xFF, 0xD9}});
  Bytes class_two = concat({{0xFF, 0xD8},
                            app0(),
                            jpeg_marker(0xC4, huffman_table(2, 0, {0, 2}, {0, 3})),
                            frame_1x1(16, 8),
                            scan_1(),
                            entropy_data(bits),
                            {0xFF, 0xD9}});
  // Seven payload bytes give length 9, where one component requires 2 * 1 + 6 = 8. The scan header
  // is refused, so the phase stays 1 and no byte is on the path.
  Bytes bad_scan_length = concat({{0xFF, 0xD8},
                                  app0(),
                                  small_tables(),
                                  frame_1x1(16, 8),
                                  jpeg_marker(0xDA, {1, 1, 0x00, 0, 63, 0, 0}),
                                  entropy_data(bits),
                                  {0xFF, 0xD9}});
  // Both markers define class 1, id 3, which is table 7. The first holds 255 symbols, the second 1
  // + 255 = 256.
  Bytes too_many_symbols =
      concat({{0xFF, 0xD8},
              app0(),
              jpeg_marker(0xC4, huffman_table(1, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, Bytes(255, 1))),
              jpeg_marker(0xC4, huffman_table(1, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 255}, Bytes(256, 1))),
              frame_1x1(16, 8),
              scan_1(),
              entropy_data(bits),
              {0xFF, 0xD9}});
  // Sampling 0x44 means 4 * 4 = 16 blocks in one MCU, or 1024 coefficients.
  Bytes too_many_blocks = concat({{0xFF, 0xD8},
                                  app0(),
                                  small_tables(),
                                  jpeg_marker(0xC0, {8, 0, 8, 0, 16, 1, 1, 0x44, 0}),
                                  scan_1(),
                                  entropy_data(bits),
                                  {0xFF, 0xD9}});

  // data is a reference, so the streams built above have to outlive the table of cases.
  struct Case {
    const char* what;
    const Bytes& data;
    bool phase_two;  // a scan header is accepted
    bool switched_off_at_first_bit;
    int final_phase;
  };
  const Case cases[] = {
      {"FF D8 FF DB", no_app, false, false, 0},
      {"extended frame", extended, true, false, 0},
      {"2200-byte table marker", long_table_marker, true, true, 0},
      {"table of class 2", class_two, true, true, 0},
      {"scan length not 2c + 6", bad_scan_length, false, false, 1},
      {"256 symbols in table 7", too_many_symbols, true, true, 0},
      {"16 blocks per MCU", too_many_blocks, true, true, 0},
  };
  for (const Case& c : cases) {
    JpegStreamFeeder f;
    EXPECT_EQ(captured_feed(f, c.data), "") << c.what;
    EXPECT_EQ(f.model->decoder().mcu_coefs, 0) << c.what;
    EXPECT_EQ(f.model->phase(), c.final_phase) << c.what;
    int path_bytes = 0;
    for (int r : per_byte_returns(f)) path_bytes += r;
    if (!c.phase_two) {
      EXPECT_EQ(path_bytes, 0) << c.what;
      continue;
    }
    const int sos = find_marker(c.data, 0xDA);
    const int32_t data_start = f.model->data_start();
    ASSERT_EQ(data_start, sos + 2 + 8) << c.what;
    if (c.switched_off_at_first_bit) {
      // Counts the bytes from sos + 5 to data_start, both included. With data_start = sos + 10
      // that is 6.
      EXPECT_EQ(path_bytes, data_start + 1 - (sos + 5)) << c.what;
      EXPECT_EQ(f.model->phase(), 0) << c.what;
    } else {
      EXPECT_GT(path_bytes, data_start + 1 - (sos + 5)) << c.what;
    }
  }
}

// --- Damaged streams -----------------------------------------------------------

TEST(JpegModeler, TruncatedJpegInsideAnotherFile) {
  const Bytes jpg = read_fixture("color64.jpg");
  const int sos = find_marker(jpg, 0xDA);
  JpegStreamFeeder f;
  Bytes stream;
  // The first cut falls inside the scan marker's length field, the last removes the end marker and
  // one byte before it. All pieces go through one model in a single stream, so whatever state a
  // cut leaves behind meets the text and the next JPEG.
  for (int cut : {sos + 3, sos + 40, static_cast<int>(jpg.size()) / 2, static_cast<int>(jpg.size()) - 3}) {
    stream.insert(stream.end(), jpg.begin(), jpg.begin() + cut);
    for (int i = 0; i < 300; ++i) stream.push_back(static_cast<uint8_t>("plain text follows "[i % 19]));
  }
  captured_feed(f, stream);
  // The result is not needed; the call is made for its checks on each recorded bit.
  per_byte_returns(f);
}

TEST(JpegModeler, RandomCorruptionsNeverBreakTheModel) {
  const Bytes seeds[] = {read_fixture("gray16.jpg"), read_fixture("color420_rst.jpg"),
                         small_jpeg("0110101110001010000")};
  // A fixed seed gives the same 120 damaged streams on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  Bytes stream;
  for (int round = 0; round < 120; ++round) {
    Bytes jpg = seeds[round % 3];
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int c = 0; c < changes; ++c) {
      const size_t at = random() % jpg.size();
      switch (random() % 5) {
        case 0: jpg[at] = static_cast<uint8_t>(random()); break;
        case 1: jpg[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 2: jpg[at] = 0xFF; break;
        case 3:
          // Inserts a restart marker where none belongs, which also shifts all bytes after it.
          jpg.insert(jpg.begin() + static_cast<long>(at), {0xFF, static_cast<uint8_t>(0xD0 + random() % 8)});
          break;
        // Truncates, but keeps at least 4 bytes so that the next random() % jpg.size() cannot
        // divide by zero.
        default: jpg.resize(std::max<size_t>(at, 4)); break;
      }
    }
    stream.insert(stream.end(), jpg.begin(), jpg.end());
    for (int i = static_cast<int>(random() % 40); i > 0; --i) stream.push_back(static_cast<uint8_t>(random()));
  }
  JpegStreamFeeder f;
  captured_feed(f, stream);
  per_byte_returns(f);
  const JpegDecoderState& d = f.model->decoder();
  EXPECT_GE(d.coef_index, 0);
  // The position has to stay below the maximum even after damage, while mcu_coefs is a count and
  // may equal it.
  EXPECT_LT(d.coef_index, JpegDecoderState::kMaxMcuCoefs);
  EXPECT_LE(d.mcu_coefs, JpegDecoderState::kMaxMcuCoefs);
}

}  // namespace
}  // namespace tolvu
