// The decoded image of one file as the codecs hand it over: interleaved R, G, B rows of
// 8-bit samples or 16-bit samples in 0..32768, rows padded to the engine's row length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vlio {

// Row length of an RGB row: the samples rounded down to a multiple of 16 bytes, plus 16.
inline int64_t rgbRowBytes(int64_t width, int bits) { return (width * 3 * (bits / 8)) / 16 * 16 + 16; }

// 16-bit file samples (0..65535) to the 0..32768 range and back, rounded to nearest.
// The round trip 32768-range -> file -> 32768-range is exact.
inline uint16_t fileToSample15(uint32_t v) { return uint16_t((uint64_t(v) * 65536u + 65535u) / 131070u); }
inline uint16_t sample15ToFile(uint32_t v) {
  if (v > 32768u) v = 32768u;
  return uint16_t((v * 65535u + 16384u) / 32768u);
}

struct Raster {
  int width = 0;
  int height = 0;
  int bits = 8;
  int64_t rowBytes = 0;
  unsigned char* pixels = nullptr;  // malloc'd; handed to the record or freed
  std::vector<unsigned char> icc;

  Raster() = default;
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  ~Raster() { std::free(pixels); }

  // Allocates zeroed rows; false when the size is unusable or memory is short.
  bool allocate(int64_t w, int64_t h, int b) {
    if (w <= 0 || h <= 0 || w > 1000000 || h > 1000000) return false;
    const int64_t rb = rgbRowBytes(w, b);
    if (rb > INT32_MAX || rb * (h + 1) > (int64_t(1) << 40)) return false;
    std::free(pixels);
    pixels = static_cast<unsigned char*>(std::calloc(size_t(h), size_t(rb)));
    if (!pixels) return false;
    width = int(w);
    height = int(h);
    bits = b;
    rowBytes = rb;
    return true;
  }
  unsigned char* row(int y) const { return pixels + y * rowBytes; }
};

// What a save reads: the record's rows.
struct RasterView {
  int width;
  int height;
  int bits;
  int64_t rowBytes;
  const unsigned char* pixels;
  const unsigned char* icc;
  int iccSize;
  const unsigned char* row(int y) const { return pixels + y * rowBytes; }
};

// Codecs: each returns a VL_IMAGEIO_* code.
int loadPng(std::FILE* f, Raster& out);
int savePng(std::FILE* f, const RasterView& in);
int loadJpeg(std::FILE* f, Raster& out);
int saveJpeg(std::FILE* f, const RasterView& in);
int loadTiff(const char* path, Raster& out);
int saveTiff(int fd, const char* name, const RasterView& in);  // takes over fd

}  // namespace vlio
