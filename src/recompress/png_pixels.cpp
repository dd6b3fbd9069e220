#include "recompress/png_pixels.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tolvu::recompress {

namespace {

// Samples of one pixel, 0 for a colour type this does not take.
int channels(uint8_t colour_type) {
  switch (colour_type) {
    case 0:
    case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// Larger images are left filtered: their pixels would not fit the 32-bit
// positions of one coded piece anyway.
constexpr uint64_t kLargestPixels = uint64_t{1} << 28;

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// What filter `type` predicts for sample i of a row, from the unfiltered
// row so far (line), the row above (above, zeros for the first) and the
// pixel's size in bytes.
uint8_t predicted(int type, const uint8_t* line, const uint8_t* above, size_t i, size_t bpp) {
  const int a = i >= bpp ? line[i - bpp] : 0;
  const int b = above[i];
  const int c = i >= bpp ? above[i - bpp] : 0;
  switch (type) {
    case 1: return static_cast<uint8_t>(a);
    case 2: return static_cast<uint8_t>(b);
    case 3: return static_cast<uint8_t>((a + b) >> 1);
    case 4: return paeth(a, b, c);
    default: return 0;
  }
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 24-bit bitmap header with no palette, as the colour image model knows
// it: rows of 3 bytes per pixel, each padded to four bytes.
std::vector<uint8_t> bitmap_header(uint32_t width, uint32_t height) {
  const uint32_t row = (3 * width + 3) & ~3u;
  std::vector<uint8_t> h = {'B', 'M'};
  put32(h, 54 + row * height);
  put32(h, 0);
  put32(h, 54);
  put32(h, 40);
  put32(h, width);
  put32(h, height);
  for (const uint8_t b : {1, 0, 24, 0}) h.push_back(b);  // planes, bits per pixel
  put32(h, 0);
  put32(h, row * height);
  for (int i = 0; i < 4; ++i) put32(h, 0);
  return h;
}

// A binary PGM header, as the gray image model knows it.
std::vector<uint8_t> graymap_header(uint32_t width, uint32_t height) {
  std::string text = "P5\n";
  text += std::to_string(width);
  text += ' ';
  text += std::to_string(height);
  text += "\n255\n";
  return {text.begin(), text.end()};
}

// The layout of the pixels after the filter bytes: where each sample of
// pixel x of row y goes, for a writer and a reader that walk it alike.
struct Layout {
  std::vector<uint8_t> headers;          // all headers, in order, with the offset each plane starts at
  size_t colour_at = 0, colour_row = 0;  // a BMP plane of 3 samples (0 row: none)
  size_t gray_at = 0;                    // a PGM plane of the first sample (gray or index)
  size_t alpha_at = 0;                   // a PGM plane of the last sample (alpha)
  bool has_gray = false, has_alpha = false;
  size_t size = 0;  // every byte after the filter bytes
};

Layout layout_of(const PngImage& image) {
  Layout l;
  const uint32_t w = image.width, h = image.height;
  const size_t start = h;  // the filter bytes come first
  size_t at = start;
  const auto add = [&](const std::vector<uint8_t>& header) {
    l.headers.insert(l.headers.end(), header.begin(), header.end());
    at += header.size();
  };
  if (image.colour_type == 2 || image.colour_type == 6) {
    add(bitmap_header(w, h));
    l.colour_at = at;
    l.colour_row = (3 * size_t{w} + 3) & ~size_t{3};
    at += l.colour_row * h;
  } else {
    add(graymap_header(w, h));
    l.gray_at = at;
    l.has_gray = true;
    at += size_t{w} * h;
  }
  if (image.colour_type == 4 || image.colour_type == 6) {
    add(graymap_header(w, h));
    l.alpha_at = at;
    l.has_alpha = true;
    at += size_t{w} * h;
  }
  l.size = at - start;
  return l;
}

// Moves pixel samples between a row of the image (row) and their places
// in the planes (planes, from the first byte after the filter bytes).
template <bool kToPlanes>
void move_row(uint8_t* row, uint8_t* planes, const Layout& l, const PngImage& image, size_t y, size_t bpp,
              size_t start) {
  const size_t w = image.width;
  for (size_t x = 0; x < w; ++x) {
    uint8_t* pixel = row + x * bpp;
    const auto move = [&](uint8_t& sample, size_t at) {
      if constexpr (kToPlanes) {
        planes[at - start] = sample;
      } else {
        sample = planes[at - start];
      }
    };
    if (l.colour_row) {
      for (size_t c = 0; c < 3; ++c) move(pixel[c], l.colour_at + y * l.colour_row + 3 * x + c);
    }
    if (l.has_gray) move(pixel[0], l.gray_at + y * w + x);
    if (l.has_alpha) move(pixel[bpp - 1], l.alpha_at + y * w + x);
  }
}

bool fits(const PngImage& image, size_t& bpp, size_t& stride) {
  bpp = static_cast<size_t>(channels(image.colour_type));
  if (bpp == 0 || image.width == 0 || image.height == 0) return false;
  if (uint64_t{image.width} * image.height * (bpp + 1) > kLargestPixels) return false;
  stride = size_t{image.width} * bpp;
  return true;
}

}  // namespace

uint64_t scanline_bytes(const PngImage& image) {
  size_t bpp = 0, stride = 0;
  return fits(image, bpp, stride) ? uint64_t{stride + 1} * image.height : 0;
}

std::optional<std::vector<uint8_t>> pixels_of_scanlines(std::span<const uint8_t> scanlines, const PngImage& image) {
  size_t bpp = 0, stride = 0;
  if (!fits(image, bpp, stride) || scanlines.size() != (stride + 1) * image.height) return std::nullopt;
  const Layout l = layout_of(image);
  std::vector<uint8_t> out(image.height + l.size, 0);
  const size_t start = image.height;
  // Each header sits just before its plane.
  {
    size_t at = start;
    size_t from = 0;
    const auto place = [&](size_t header_bytes, size_t plane_bytes) {
      std::copy(l.headers.begin() + static_cast<std::ptrdiff_t>(from),
                l.headers.begin() + static_cast<std::ptrdiff_t>(from + header_bytes),
                out.begin() + static_cast<std::ptrdiff_t>(at));
      from += header_bytes;
      at += header_bytes + plane_bytes;
    };
    const size_t first = (l.colour_row ? l.colour_at : l.gray_at) - start;
    place(first, l.colour_row ? l.colour_row * image.height : size_t{image.width} * image.height);
    if (l.has_alpha) place(l.alpha_at - at, size_t{image.width} * image.height);
  }
  std::vector<uint8_t> above(stride, 0), line(stride);
  for (size_t y = 0; y < image.height; ++y) {
    const uint8_t* row = scanlines.data() + y * (stride + 1);
    const int type = row[0];
    if (type > 4) return std::nullopt;
    out[y] = static_cast<uint8_t>(type);
    for (size_t i = 0; i < stride; ++i) {
      line[i] = static_cast<uint8_t>(row[1 + i] + predicted(type, line.data(), above.data(), i, bpp));
    }
    move_row<true>(line.data(), out.data() + start, l, image, y, bpp, start);
    above.swap(line);
  }
  return out;
}

bool scanlines_of_pixels(std::span<const uint8_t> pixels, const PngImage& image, std::vector<uint8_t>& scanlines) {
  size_t bpp = 0, stride = 0;
  if (!fits(image, bpp, stride)) return false;
  const Layout l = layout_of(image);
  const size_t start = image.height;
  if (pixels.size() != start + l.size) return false;
  // The headers and the padding are what a writer makes, or this is not
  // such an image's pixels.
  {
    size_t at = start, from = 0;
    const auto check = [&](size_t header_bytes, size_t plane_bytes) {
      const bool same = std::equal(l.headers.begin() + static_cast<std::ptrdiff_t>(from),
                                   l.headers.begin() + static_cast<std::ptrdiff_t>(from + header_bytes),
                                   pixels.begin() + static_cast<std::ptrdiff_t>(at));
      from += header_bytes;
      at += header_bytes + plane_bytes;
      return same;
    };
    const size_t first = (l.colour_row ? l.colour_at : l.gray_at) - start;
    if (!check(first, l.colour_row ? l.colour_row * image.height : size_t{image.width} * image.height)) return false;
    if (l.has_alpha && !check(l.alpha_at - at, size_t{image.width} * image.height)) return false;
  }
  if (l.colour_row) {
    for (size_t y = 0; y < image.height; ++y) {
      for (size_t i = 3 * size_t{image.width}; i < l.colour_row; ++i) {
        if (pixels[l.colour_at + y * l.colour_row + i] != 0) return false;
      }
    }
  }
  std::vector<uint8_t> planes(pixels.begin() + static_cast<std::ptrdiff_t>(start), pixels.end());
  std::vector<uint8_t> above(stride, 0), line(stride);
  const size_t first = scanlines.size();
  scanlines.resize(first + (stride + 1) * image.height);
  for (size_t y = 0; y < image.height; ++y) {
    const int type = pixels[y];
    if (type > 4) return false;
    move_row<false>(line.data(), planes.data(), l, image, y, bpp, start);
    uint8_t* row = scanlines.data() + first + y * (stride + 1);
    row[0] = static_cast<uint8_t>(type);
    for (size_t i = 0; i < stride; ++i) {
      row[1 + i] = static_cast<uint8_t>(line[i] - predicted(type, line.data(), above.data(), i, bpp));
    }
    above.swap(line);
  }
  return true;
}

}  // namespace tolvu::recompress
