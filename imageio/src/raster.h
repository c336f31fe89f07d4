// The decoded image of one file as the codecs hand it over: interleaved R, G, B rows of
// 8-bit samples or 16-bit samples as the file holds them (0..65535), rows padded to the
// engine's row length.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vlimageio.h"
#include "vlisorbel30.h"

namespace vlio {

// Row length of an RGB row: the engine's row step.
inline int64_t rgbRowBytes(int64_t width, int bits) { return vlRowStep(width * 3 * (bits / 8)); }

// The most pixels a load may allocate: $VL_IMAGE_MAX_PIXELS when it is a positive
// number, else VL_IMAGEIO_DEFAULT_MAX_PIXELS.
int64_t maxPixels();
// Whether a declared size may be loaded: VL_IMAGEIO_OK, VL_IMAGEIO_DECODE_FAILED for an
// empty image, VL_IMAGEIO_TOO_LARGE beyond the limit or the addressable row length.
int checkSize(int64_t w, int64_t h);

struct Raster {
  int width = 0;
  int height = 0;
  int bits = 8;
  int64_t rowBytes = 0;
  unsigned char* pixels = nullptr;  // malloc'd; handed to the record or freed
  std::vector<unsigned char> icc;
  std::vector<unsigned char> exif, xmp, comment;  // see ImageMetadata
  int resolutionUnit = VL_RESOLUTION_NONE;        // and the other facts ImageMetadata names
  double xResolution = 0, yResolution = 0;
  int fileChannels = 3;
  int jpegQuality = 0, jpegSubsampling = 0;
  // The caller's question before any pixel memory is taken (vlImageLoadChecked).
  VlImageSizeCheck check = nullptr;
  void* checkContext = nullptr;

  Raster() = default;
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  ~Raster() { std::free(pixels); }

  // Allocates zeroed rows (pages the decoder does not reach are never touched); a
  // VL_IMAGEIO_* code: checkSize's, the caller's refusal, or out of memory.
  int allocate(int64_t w, int64_t h, int b) {
    if (const int rc = checkSize(w, h)) return rc;
    if (check && check(int32_t(w), int32_t(h), b, checkContext) != 0) return VL_IMAGEIO_REFUSED;
    const int64_t rb = rgbRowBytes(w, b);
    std::free(pixels);
    pixels = static_cast<unsigned char*>(std::calloc(size_t(h), size_t(rb)));
    if (!pixels) return VL_IMAGEIO_OUT_OF_MEMORY;
    width = int(w);
    height = int(h);
    bits = b;
    rowBytes = rb;
    return VL_IMAGEIO_OK;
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
  bool fileSamples;  // 16-bit samples are 0..65535 already, not 0..32768
  const ImageMetadata* meta;  // or null
  ImageSaveOptions options;
  const unsigned char* row(int y) const { return pixels + y * rowBytes; }
  // The channels the file gets: 1 for a grey save, else 3.
  int channels() const { return options.grey ? 1 : 3; }
  // The resolution to write, when there is one.
  bool hasResolution() const {
    return meta && meta->resolutionUnit >= VL_RESOLUTION_ASPECT && meta->resolutionUnit <= VL_RESOLUTION_CENTIMETRE &&
           meta->xResolution > 0 && meta->yResolution > 0 && meta->xResolution < 1e9 && meta->yResolution < 1e9;
  }
  // A 16-bit sample as the file stores it, and as an 8-bit one.
  uint16_t fileSample(uint16_t v) const { return fileSamples ? v : vlImageSample15ToFile(v); }
  unsigned char sample8(uint16_t v) const {
    if (fileSamples) return static_cast<unsigned char>((uint32_t(v) * 255u + 32767u) / 65535u);
    return static_cast<unsigned char>((std::min<uint32_t>(v, 32768u) * 255u + 16384u) / 32768u);
  }
};

// Codecs: each returns a VL_IMAGEIO_* code.
int loadPng(std::FILE* f, Raster& out);
int savePng(std::FILE* f, const RasterView& in);
int loadJpeg(std::FILE* f, Raster& out);
int saveJpeg(std::FILE* f, const RasterView& in);
int loadTiff(const char* path, Raster& out);
int saveTiff(int fd, const char* name, const RasterView& in);  // takes over fd

// A row of the record as the file's samples (8-bit, or 16-bit as the file stores them),
// 3 or 1 (grey: the first of each pixel) a pixel.
void fileSamples8(const RasterView& in, int y, unsigned char* out);
void fileSamples16(const RasterView& in, int y, uint16_t* out);

}  // namespace vlio
