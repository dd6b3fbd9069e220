#include "models/gray_image_modeler.h"

#include <cstdio>

#include "coder/coding_state.h"
#include "components/fixed_point.h"

namespace tolvu {

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_line_end(int c) { return c == '\n' || c == '\r'; }

constexpr int32_t kLongestToken = 32;

// Decimal value of a header token: an optional sign and digits, ending at the
// first other byte. Longer numbers than 32 bits wrap.
int32_t token_value(const CodingState& s, int32_t start, int32_t end) {
  int32_t i = start;
  bool negative = false;
  if (i < end && (s.at(i) == '-' || s.at(i) == '+')) negative = s.at(i++) == '-';
  uint32_t value = 0;
  for (; i < end && s.at(i) >= '0' && s.at(i) <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(s.at(i) - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

GrayImageModeler::GrayImageModeler(StreamContext& stream) : stream_(stream) {
  for (int t = 0; t < 5; ++t) neighbour_tables_[t] = std::make_unique<DirectProbabilityTable>(65536);
  neighbour_tables_[5] = std::make_unique<DirectProbabilityTable>(131072);
  neighbour_tables_[6] = std::make_unique<DirectProbabilityTable>(65536);
  store_ = std::make_unique<ContextHistoryStore>((size_t{256} << 10) << stream_.settings.level, kStoreContexts,
                                                 stream_.settings.table_pages);
}

// At a byte boundary: true when the bytes just coded are a signature.
bool GrayImageModeler::read_headers(int32_t pos) {
  const CodingState& s = stream_.coding;
  if (s.back(3) == 'P' && s.back(2) == '5' && is_blank(s.back(1))) {
    header_start_ = pos;
    header_value_count_ = 0;
    row_width_ = 0;
    resume_header_start_ = -1;
    return true;
  }
  if (header_start_ != 0 && header_value_count_ != 3) scan_header(pos);
  return false;
}

int GrayImageModeler::model_bit(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  const int b = s.bit_index;
  if (b == 0) set_contexts();
  const int y = s.coded_bit;
  const int p = s.partial_byte;
  for (auto& table : neighbour_tables_) mixer.add_input(logit(table->learn_then_lookup(y, p) >> 4));
  store_->mix_into(mixer, stream_.random, y, b, p, s.c1());
  return row_width_;
}

// Reads the header from header_start up to the last coded byte (pos - 1). A
// number counts once the blank after it has been coded; header_start then
// moves to that blank. A token cut off by the end of the coded bytes, or
// longer than 32 bytes, is dropped, and a comment never moves header_start.
void GrayImageModeler::scan_header(int32_t pos) {
  const CodingState& s = stream_.coding;
  const int32_t last = pos - 1;
  if (header_start_ >= last) return;

  const int32_t start = header_start_;
  ScanPoint point;
  if (resume_header_start_ == start) {
    point = resume_;
  } else {
    point.i = start;
    point.step = ScanStep::blanks;
  }
  int32_t i = point.i;
  ScanStep step = point.step;
  int32_t token_start = point.token_start;

  // Every step that tests i against last ends the scan when the test fires;
  // the scan is remembered there, unless a number has moved header_start.
  bool scanning = true;
  auto stop = [&](ScanStep at) {
    scanning = false;
    if (header_start_ != start) return;
    resume_ = ScanPoint{i, at, token_start};
    resume_header_start_ = start;
  };

  while (scanning) {
    switch (step) {
      case ScanStep::next_item:
        if (i >= last) {
          stop(ScanStep::next_item);
        } else if (header_value_count_ == 3) {
          scanning = false;
        } else {
          step = ScanStep::blanks;
        }
        break;

      case ScanStep::blanks:
        while (is_blank(s.at(i)) && i < last) ++i;
        if (is_blank(s.at(i))) {
          stop(ScanStep::blanks);
        } else if (s.at(i) == '#') {
          ++i;
          step = ScanStep::comment;
        } else {
          token_start = i++;
          step = ScanStep::token;
        }
        break;

      case ScanStep::comment:  // i has just been advanced
        // From last on the comment ends whatever the byte (at i = pos it is
        // the ring entry not coded yet), and so does the scan.
        if (i >= last) {
          stop(ScanStep::comment);
        } else if (is_line_end(s.at(i))) {
          ++i;
          step = ScanStep::next_item;
        } else {
          ++i;
        }
        break;

      case ScanStep::token:  // the bytes token_start..i-1 are copied
        // At i = pos this reads the ring entry not coded yet, as the
        // decoder does at the same point.
        if (is_blank(s.at(i))) {
          header_values_[header_value_count_++] = token_value(s, token_start, i);
          header_start_ = i;
        } else if (i < last && i - token_start < kLongestToken) {
          ++i;
          break;
        } else if (i >= last) {
          stop(ScanStep::token);
          break;
        }
        ++i;
        step = ScanStep::next_item;
        break;
    }
  }

  const int32_t width = header_values_[0];
  const int32_t height = header_values_[1];
  if (header_value_count_ == 3 && header_values_[2] == 255 && width > 0 && height > 0) {
    row_width_ = width;
    image_end_ = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(height) +
                                      static_cast<uint32_t>(pos));
    stream_.report->note(format_message("PGM %dx%d", width, height));
  }
}

// Neighbours of the pixel about to be coded (w = image width).
void GrayImageModeler::set_contexts() {
  const uint32_t w = static_cast<uint32_t>(row_width_);
  auto buf = [this](uint32_t k) -> int { return stream_.coding.back(static_cast<int32_t>(k)); };
  const int west = buf(1), north = buf(w), north_east = buf(w - 1u), north_west = buf(w + 1u);
  const int west2 = buf(2), west3 = buf(3);
  const int north2 = buf(2u * w);          // two rows up
  const int north_west_far = buf(w + 2u);  // above, two to the left
  const int north2_west2 = buf(2u * w + 2u);
  const int north2_east2 = buf(2u * w - 2u);
  const int north2_east = buf(2u * w - 1u);
  const int sum = west + north_east + north + north_west;
  const int spread =
      (west * west + north_east * north_east + north * north + north_west * north_west - ((sum * sum) >> 2)) >> 2;
  const int variance_class = log16(spread);

  // Signed sums and differences, hashed as their 32-bit two's complement.
  auto u = [](int x) { return static_cast<uint32_t>(x); };
  const int W = west, N = north, NE = north_east, NW = north_west;
  ContextHistoryStore& st = *store_;
  st.set_context(combine_hash(1, u(W >> 2), u(N >> 2)));
  st.set_context(combine_hash(2, u(W >> 2), u(west2 >> 2)));
  st.set_context(combine_hash(3, u(N >> 2), u(north2 >> 2)));
  st.set_context(combine_hash(4, u(W >> 2), u(NE >> 2)));
  st.set_context(combine_hash(5, u(N >> 2), u(NW >> 2)));
  st.set_context(combine_hash(6, u(NW >> 2), u(north_west_far >> 2)));
  st.set_context(combine_hash(7, u(NW >> 2), u(north2_west2 >> 2)));
  st.set_context(combine_hash(8, u(NE >> 2), u(north2_east2 >> 2)));
  st.set_context(combine_hash(9, u((W + N) >> 1)));
  st.set_context(combine_hash(10, u((W + west2) >> 1)));
  st.set_context(combine_hash(11, u((N + north2) >> 1)));
  st.set_context(combine_hash(12, u((W + NE) >> 1)));
  st.set_context(combine_hash(13, u((N + NW) >> 1)));
  st.set_context(combine_hash(14, u((NW + north_west_far) >> 1)));
  st.set_context(combine_hash(15, u((NW + north2_west2) >> 1)));
  st.set_context(combine_hash(16, u((NE + north2_east2) >> 1)));
  st.set_context(combine_hash(17, u(N >> 2), u(W >> 2), u(NE >> 2)));
  st.set_context(combine_hash(18, u(NE >> 2), u(N >> 2), u(NW >> 2)));
  st.set_context(combine_hash(19, u(W >> 2), u(NE >> 2), u(north2_east >> 2)));
  st.set_context(combine_hash(20, u((west3 + N) >> 1), u(W >> 2), u(west2 >> 2)));
  st.set_context(combine_hash(21, u((west2 + W) >> 1), u((N + north2) >> 1), u(NE >> 2)));
  st.set_context(combine_hash(22, u((W + west2) >> 2), u((NE + N) >> 2)));
  st.set_context(combine_hash(23, u((W + west2) >> 1), u((N + north2) >> 1)));
  st.set_context(combine_hash(24, u((W + west2) >> 1), u((NE + north2_east2) >> 1)));
  st.set_context(combine_hash(25, u((W + west2) >> 1), u((NW + north2_west2) >> 1)));
  st.set_context(combine_hash(26, u((N + north2) >> 1), u((NE + north2_west2) >> 1)));
  st.set_context(combine_hash(27, u((NE + N) >> 1), u((N + NW) >> 1)));
  st.set_context(combine_hash(28, u((W + NE) >> 1), u((N + north2) >> 1)));
  st.set_context(combine_hash(29, u((W + NE) >> 2), u((N + NW) >> 2)));
  st.set_context(combine_hash(30, u((((W - NE) >> 1) + N) >> 2)));
  st.set_context(combine_hash(31, u((((NE - N) >> 1) + W) >> 2)));
  st.set_context(combine_hash(32, u((N + NE - W) >> 2)));

  // Linear predictions of the pixel; negative ones wrap into the high rows.
  neighbour_tables_[0]->set_context((W + N) >> 1);
  neighbour_tables_[1]->set_context((N + W - NW) >> 1);
  neighbour_tables_[2]->set_context((2 * W - west2) >> 1);
  neighbour_tables_[3]->set_context((2 * N - north2) >> 1);
  neighbour_tables_[4]->set_context((N + W - NE) >> 1);
  // The top two bits of the variance class above a 7-bit mean.
  neighbour_tables_[5]->set_context(((variance_class << 1) & 0x180) | (sum >> 3));
  // The seventh table keeps context 0: it sees the partial byte alone.
}

}  // namespace tolvu
