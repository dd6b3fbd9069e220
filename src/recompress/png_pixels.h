#pragma once
// The image data of a PNG as the image models see it: its scanlines
// unfiltered to pixels, laid out as the bitmaps the models recognise by
// their headers (a 24-bit BMP for colour, a PGM for gray, palette indices
// and alpha), after the filter byte of every row, which restoring needs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvu::recompress {

// 8 bits per sample, not interlaced; colour type as in IHDR: 0 gray,
// 2 RGB, 3 palette, 4 gray and alpha, 6 RGBA.
struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t colour_type = 0;
};

// The image's pixels from its inflated data (a filter byte and a row of
// samples per row); nullopt when the data is not that of such an image
// (size, filter bytes) or the image is none of the kinds above.
std::optional<std::vector<uint8_t>> pixels_of_scanlines(std::span<const uint8_t> scanlines, const PngImage& image);

// The inflated data of such an image (its scanlines), in bytes; 0 for
// none of the kinds above or too large an image.
uint64_t scanline_bytes(const PngImage& image);

// Back: the inflated data whose pixels these are; false when the bytes
// are not what pixels_of_scanlines makes for such an image.
bool scanlines_of_pixels(std::span<const uint8_t> pixels, const PngImage& image, std::vector<uint8_t>& scanlines);

}  // namespace tolvu::recompress
