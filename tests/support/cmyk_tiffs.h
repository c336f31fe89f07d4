// CMYK TIFF files made with libtiff, for the image module's tests and the fuzzers' seed
// maker.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace cmyk_tiffs {

// How the inks are laid out in the file.
struct Layout {
  bool planes = false;        // one plane an ink instead of C, M, Y, K side by side
  uint32_t rowsPerStrip = 0;  // 0: the whole image in one strip
  int extraSamples = 0;       // unassociated extra samples after the inks (written as 0)
  uint16_t compression = COMPRESSION_NONE;
  uint32_t tile = 0;  // tiles of this edge (a multiple of 16) instead of strips
};

// w x h pixels of C, M, Y, K bytes (0 no ink) as an 8-bit CMYK TIFF of the layout, with
// an ICC profile when icc is not empty. False when libtiff cannot write it.
inline bool write(const char* path, const std::vector<unsigned char>& inks, int w, int h,
                  const std::vector<uint8_t>& icc, const Layout& layout = {}) {
  TIFF* t = TIFFOpen(path, "w");
  if (!t) return false;
  const int spp = 4 + layout.extraSamples;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
  if (layout.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, layout.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, layout.tile);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip ? layout.rowsPerStrip : uint32_t(h));
  }
  if (layout.extraSamples) {
    const std::vector<uint16_t> types(size_t(layout.extraSamples), uint16_t(EXTRASAMPLE_UNSPECIFIED));
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(layout.extraSamples), types.data());
  }
  if (!icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
  // The samples of plane (or of all, side by side) at (x, y), 0 outside the image.
  const int stride = layout.planes ? 1 : spp;
  const auto put = [&](unsigned char* d, int x, int y, int plane) {
    for (int c = 0; c < stride; ++c) {
      const int ink = layout.planes ? plane : c;
      d[c] = x < w && y < h && ink < 4 ? inks[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(ink)] : 0;
    }
  };
  bool ok = true;
  if (layout.tile) {
    const int e = int(layout.tile);
    std::vector<unsigned char> tile(size_t(e) * size_t(e) * size_t(stride));
    for (int plane = 0; plane < (layout.planes ? 4 : 1) && ok; ++plane)
      for (int ty = 0; ty < h && ok; ty += e)
        for (int tx = 0; tx < w && ok; tx += e) {
          for (int y = 0; y < e; ++y)
            for (int x = 0; x < e; ++x) put(&tile[(size_t(y) * size_t(e) + size_t(x)) * size_t(stride)], tx + x, ty + y, plane);
          ok = TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane)) >= 0;
        }
  } else {
    std::vector<unsigned char> line(size_t(w) * size_t(stride));
    for (int plane = 0; plane < (layout.planes ? 4 : 1) && ok; ++plane)
      for (int y = 0; y < h && ok; ++y) {
        for (int x = 0; x < w; ++x) put(&line[size_t(x) * size_t(stride)], x, y, plane);
        ok = TIFFWriteScanline(t, line.data(), uint32_t(y), uint16_t(plane)) >= 0;
      }
  }
  TIFFClose(t);
  return ok;
}

}  // namespace cmyk_tiffs
