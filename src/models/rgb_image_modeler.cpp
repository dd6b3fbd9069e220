/*
 * Watches the coded bytes for image headers and, inside an image, turns the neighbouring pixels of
 * each byte into mixer inputs. At a byte boundary both header checks run first; a hit sets
 * row_width_ and image_end_, which decide whether the byte is modelled and where its upper
 * neighbours lie. Contexts are set on the first bit of a modelled byte and serve all eight.
 */
#include "models/rgb_image_modeler.h"

#include <cstdio>

#include "coder/coding_state.h"
#include "components/fixed_point.h"

namespace tolvu {

namespace {

// Header numbers are little-endian; positions and offsets wrap like the ring.
int byte_back(const CodingState& s, uint32_t k) { return s.back(static_cast<int32_t>(k)); }

// The 32-bit number whose lowest byte lies k bytes back.
int32_t le32_back(const CodingState& s, uint32_t k) {
  return static_cast<int32_t>(static_cast<uint32_t>(byte_back(s, k)) | static_cast<uint32_t>(byte_back(s, k - 1)) << 8 |
                              static_cast<uint32_t>(byte_back(s, k - 2)) << 16 |
                              static_cast<uint32_t>(byte_back(s, k - 3)) << 24);
}

int32_t le16_at(const CodingState& s, int32_t i) { return s.at(i) | s.at(i + 1) << 8; }

int32_t le32_at(const CodingState& s, int32_t i) {
  return static_cast<int32_t>(static_cast<uint32_t>(le16_at(s, i)) | static_cast<uint32_t>(le16_at(s, i + 2)) << 16);
}

int32_t wrapping_product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t wrapping_sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr uint32_t kTiffSignature = 0x49492A00u;      // "II*\0", little-endian TIFF
constexpr uint32_t kFirstDirectoryAt8 = 0x08000000u;  // 08 00 00 00 after it
// The directory is read once this many bytes after the signature have been
// coded, enough for the entries of an ordinary first directory at offset 8.
constexpr int32_t kTiffDirectoryDelay = 200;

}  // namespace

RgbImageModeler::RgbImageModeler(StreamContext& stream) : stream_(stream) {
  // Five tables are keyed by a predicted byte value; the sixth has a 9-bit key, up to 0x180 | 127
  // = 511, and gets twice the size.
  for (int t = 0; t < 5; ++t) neighbour_tables_[t] = std::make_unique<DirectProbabilityTable>(65536);
  neighbour_tables_[5] = std::make_unique<DirectProbabilityTable>(131072);
  store_ = std::make_unique<ContextHistoryStore>((size_t{256} << 10) << stream_.settings.level, kStoreContexts,
                                                 stream_.settings.table_pages);
}

void RgbImageModeler::find_headers(int32_t pos) {
  detect_bitmap(pos);
  detect_tiff(pos);
}

int RgbImageModeler::model_bit(NeuralMixer& mixer, int32_t pos) {
  const CodingState& s = stream_.coding;
  const int b = s.bit_index;
  if (b == 0) set_contexts(pos);
  const int y = s.coded_bit;
  const int p = s.partial_byte;
  for (auto& table : neighbour_tables_) mixer.add_input(logit(table->learn_then_lookup(y, p) >> 4));
  store_->mix_into(mixer, stream_.random, y, b, p, s.c1());
  return row_width_;
}

// A bitmap header ends where the pixels begin, so it is recognised at the
// byte boundary just after its 54th byte: header byte j is buf(54 - j).
void RgbImageModeler::detect_bitmap(int32_t pos) {
  const CodingState& s = stream_.coding;
  if (s.back(54) != 'B' || s.back(53) != 'M') return;
  // These are header byte 10, the offset of the pixels, byte 14, the size of the info header, and
  // byte 30, the compression, where 0 means none.
  if (le32_back(s, 44) != 54 || le32_back(s, 40) != 40 || le32_back(s, 24) != 0) return;
  const int32_t width = le32_back(s, 36);
  const int32_t height = le32_back(s, 32);
  // Rows are padded to a multiple of four bytes: width 5 gives 3 * 5 + 3 = 18, rounded down to 16.
  row_width_ = static_cast<int32_t>((3u * static_cast<uint32_t>(width) + 3u) & ~3u);
  // If the size test below fails, the image ends at this byte and predict clears row_width_ at the
  // next.
  image_end_ = pos;
  if (row_width_ <= 0x2FFFF && height <= 65535) {
    image_end_ = wrapping_sum(pos, wrapping_product(row_width_, height));
    stream_.report->note(format_message("BMP %dx%d ", width, height));
  }
}

void RgbImageModeler::detect_tiff(int32_t pos) {
  const CodingState& s = stream_.coding;
  if (s.recent_bytes == kTiffSignature) tiff_start_ = pos;
  if (pos - tiff_start_ == 4 && s.recent_bytes != kFirstDirectoryAt8) tiff_start_ = 0;
  if (tiff_start_ != 0 && pos - tiff_start_ == kTiffDirectoryDelay) read_tiff_directory(pos);
}

void RgbImageModeler::read_tiff_directory(int32_t pos) {
  const CodingState& s = stream_.coding;
  // tiff_start_ is file offset 4, so the entry count at offset 8 lies 4 further on and the 12-byte
  // entries begin 6 further on.
  const int32_t entries = le16_at(s, tiff_start_ + 4);
  row_width_ = 0;
  int32_t width = 0, height = 0, compression = 0, samples = 0;
  for (int32_t e = 0; e < entries; ++e) {
    const int32_t at = tiff_start_ + 6 + 12 * e;
    // Only entries already coded in full are read; with pos 200 past tiff_start_ that is at most
    // 16, the last starting at 6 + 12 * 15 = 186.
    if (at >= pos - 12) break;
    const int32_t type = le16_at(s, at + 2);
    if ((type != 3 && type != 4) || le32_at(s, at + 4) != 1) continue;
    const int32_t value = le32_at(s, at + 8);
    switch (le16_at(s, at)) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 259: compression = value; break;
      case 277: samples = value; break;
      default: break;
    }
  }
  // A tag that was not found leaves its 0 and fails this test. Compression 1 means uncompressed.
  if (width > 0 && height > 0 && wrapping_product(width, height) > 50 && compression == 1 &&
      (samples == 1 || samples == 3)) {
    image_end_ = wrapping_sum(tiff_start_, wrapping_product(wrapping_product(width, height), samples));
    row_width_ = wrapping_product(width, samples);
  }
  // The extent counts from tiff_start_, and pos is already 200 past it: a 10x10 image with one
  // sample reaches only 100 and is dropped, while 10x10x3 reaches 300 and is modelled.
  if (image_end_ > pos) {
    stream_.report->note(format_message("TIFF %dx%dx%d ", width, height, samples));
  } else {
    row_width_ = 0;
    tiff_start_ = 0;
  }
}

// Neighbours of the byte about to be coded, in its own colour channel.
void RgbImageModeler::set_contexts(int32_t pos) {
  const CodingState& s = stream_.coding;
  const uint32_t w = static_cast<uint32_t>(row_width_);
  const uint32_t colour = static_cast<uint32_t>(pos) % 3u;
  const int left = s.back(3);
  const int above = byte_back(s, w);
  const int above_left = byte_back(s, w + 3u);
  const int above_right = byte_back(s, w - 3u);
  const int sum = left + above_right + above + above_left;
  // Variance of the four neighbours: 10, 10, 20, 20 have squares adding to 1000, less 60 * 60 / 4
  // = 900 leaves 100, and a quarter of that is 25. The result is never negative and at most 16256.
  const int spread =
      (left * left + above_right * above_right + above * above + above_left * above_left - ((sum * sum) >> 2)) >> 2;
  const int variance_class = log16(spread);
  const uint32_t c1 = s.back(1), c2 = s.back(2);
  const uint32_t l = static_cast<uint32_t>(left), u = static_cast<uint32_t>(above);

  // The leading number keeps the eight contexts apart when their neighbour values agree; the
  // shifts pool similar values, so noise in the low bits does not split the statistics.
  store_->set_context(combine_hash(1, l >> 2, u >> 2, colour));
  store_->set_context(combine_hash(2, l >> 2, c1 >> 2, colour));
  store_->set_context(combine_hash(3, l >> 2, c2 >> 2, colour));
  store_->set_context(combine_hash(4, u >> 2, c1 >> 2, colour));
  store_->set_context(combine_hash(5, u >> 2, c2 >> 2, colour));
  store_->set_context(combine_hash(6, (l + u) >> 1, colour));
  store_->set_context(combine_hash(7, (l + u) >> 3, c1 >> 5, c2 >> 5, colour));
  store_->set_context(combine_hash(8, static_cast<uint32_t>(sum) >> 2, static_cast<uint32_t>(variance_class) >> 5,
                                   colour));

  // Linear predictions of the byte; negative ones wrap into the high rows.
  neighbour_tables_[0]->set_context((left + above) >> 1);
  neighbour_tables_[1]->set_context((above + left - above_left) >> 1);
  // Continues the step between the last two pixels: 90 then 100 predicts 110, halved to the key
  // 55.
  neighbour_tables_[2]->set_context((2 * left - s.back(6)) >> 1);
  neighbour_tables_[3]->set_context((2 * above - byte_back(s, 2u * w)) >> 1);
  neighbour_tables_[4]->set_context((left + above - above_right) >> 1);
  // The top two bits of the variance class above a 7-bit mean.
  neighbour_tables_[5]->set_context(((variance_class << 1) & 0x180) | (sum >> 3));
}

}  // namespace tolvu
