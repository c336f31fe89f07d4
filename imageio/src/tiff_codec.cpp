// TIFF reading and writing with libtiff. Strip-organised RGB or grey images of 8 or 16
// bits are read at full depth (strips of the common compressions decoded side by side,
// each thread on a handle of its own), and 8-bit CMYK in strips or tiles into RGB through
// its CMYK profile when it has one (cmyk_to_rgb.h), the profile not kept: it describes the
// inks, not the RGB made from them. Every other layout libtiff understands (palette, YCbCr,
// bilevel, other tiles) comes through its RGBA reader at 8 bits. Any error libtiff
// reports while reading makes the file damaged. Written as RGB (or grey), deflated at a
// fast level in strips compressed side by side (or LZW, or not compressed), with the ICC
// profile tag and the resolution. The XMP packet (XMLPacket tag) and the comment
// (ImageDescription) are kept both ways, and EXIF as the file's own tags (tiff_exif.cpp):
// the orientation among them, the pixels staying as stored and the tag saying how to
// show them.
#include <tiffio.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "cmyk_to_rgb.h"
#include "ordered_tasks.h"
#include "raster.h"
#include "tiff_exif.h"
#include "vlimageio.h"

namespace vlio {
namespace {

void quietHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

// Counts the errors libtiff reports on one file, quietly.
int countError(TIFF*, void* errors, const char*, const char*, va_list) {
  ++*static_cast<int*>(errors);
  return 1;
}
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  TIFF* t;
  ~TiffCloser() {
    if (t) TIFFClose(t);
  }
};

// How a source row becomes an RGB row: its first sample as grey (inverted for white is
// zero), its first three as RGB, or its first four as inks through the conversion.
struct RowLayout {
  bool grey = false;
  bool invert = false;
  const CmykToRgb* cmyk = nullptr;
};

// One source row of spp samples per pixel (8 or 16 bits) into an RGB row of the raster.
void storeRow(const unsigned char* src, int spp, const RowLayout& layout, Raster& out, int y) {
  const int n = out.width;
  const bool grey = layout.grey, invert = layout.invert;
  if (layout.cmyk) {
    if (spp == 4) {
      layout.cmyk->convert(src, out.row(y), n);
      return;
    }
    std::vector<unsigned char> inks(size_t(n) * 4);
    for (int x = 0; x < n; ++x) std::memcpy(&inks[size_t(x) * 4], src + size_t(x) * size_t(spp), 4);
    layout.cmyk->convert(inks.data(), out.row(y), n);
  } else if (out.bits == 16) {
    const uint16_t* s = reinterpret_cast<const uint16_t*>(src);
    uint16_t* d = reinterpret_cast<uint16_t*>(out.row(y));
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < 3; ++c) {
        uint32_t v = s[x * spp + (grey ? 0 : c)];
        if (invert) v = 65535u - v;
        d[x * 3 + c] = uint16_t(v);
      }
  } else {
    unsigned char* d = out.row(y);
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < 3; ++c) {
        unsigned char v = src[x * spp + (grey ? 0 : c)];
        d[x * 3 + c] = invert ? 255 - v : v;
      }
  }
}

int readRgba(TIFF* t, Raster& out, uint32_t w, uint32_t h, const int& errors) {
  if (const int rc = out.allocate(w, h, 8)) return rc;
  // Not cleared: pages the reader does not reach before it stops are never touched.
  std::unique_ptr<uint32_t, decltype(&std::free)> rgba(
      static_cast<uint32_t*>(std::malloc(size_t(w) * h * sizeof(uint32_t))), &std::free);
  if (!rgba) return VL_IMAGEIO_OUT_OF_MEMORY;
  if (!TIFFReadRGBAImageOriented(t, w, h, rgba.get(), ORIENTATION_TOPLEFT, 1) || errors)
    return VL_IMAGEIO_DECODE_FAILED;
  for (uint32_t y = 0; y < h; ++y) {
    unsigned char* d = out.row(int(y));
    const uint32_t* s = rgba.get() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      d[x * 3] = TIFFGetR(s[x]);
      d[x * 3 + 1] = TIFFGetG(s[x]);
      d[x * 3 + 2] = TIFFGetB(s[x]);
    }
  }
  return VL_IMAGEIO_OK;
}

// The file opened once more, for a thread of its own (a handle is never shared between
// threads), counting its own errors from the first pixel on.
struct StripReader {
  TIFF* t = nullptr;
  int errors = 0;
  std::unique_ptr<unsigned char[]> strip;  // not cleared: what a strip never reaches stays untouched
  ~StripReader() {
    if (t) TIFFClose(t);
  }
};

// Strips that decode independently of one another: not compressed, LZW, deflate or
// PackBits (any other scheme is read scanline by scanline on one handle).
bool independentStrips(TIFF* t) {
  uint16_t c = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c);
  return c == COMPRESSION_NONE || c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE ||
         c == COMPRESSION_DEFLATE || c == COMPRESSION_PACKBITS;
}

// The most samples a pixel may have.
constexpr uint16_t kMaxSamplesPerPixel = 32;

// The most bytes a strip may decode to for the strips to be read side by side.
constexpr int64_t kMaxSideBySideStrip = int64_t(4) << 20;

// Interleaved strips of rps rows decoded side by side, each thread through a reader of
// its own on the file; false when a strip is damaged (or short) or a reader cannot open.
bool readStripsSideBySide(const char* path, Raster& out, uint32_t h, uint32_t rps, tmsize_t lineSize, int spp,
                          const RowLayout& layout) {
  const uint32_t strips = (h + rps - 1) / rps;
  std::mutex mutex;
  std::vector<std::unique_ptr<StripReader>> idle;
  const auto take = [&]() -> StripReader* {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!idle.empty()) {
        StripReader* r = idle.back().release();
        idle.pop_back();
        return r;
      }
    }
    auto r = std::make_unique<StripReader>();
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> opts(TIFFOpenOptionsAlloc(),
                                                                          &TIFFOpenOptionsFree);
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), countError, &r->errors);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), ignoreWarning, nullptr);
    r->t = TIFFOpenExt(path, "r", opts.get());
    if (!r->t) return nullptr;
    r->errors = 0;  // as on the first handle: only damage in the pixel data counts
    r->strip.reset(new unsigned char[size_t(lineSize) * rps]);
    return r.release();
  };
  const auto give = [&](StripReader* r) {
    std::lock_guard<std::mutex> lock(mutex);
    idle.emplace_back(r);
  };
  OrderedTasks tasks(strips, [&](size_t i) {
    StripReader* r = take();
    if (!r) return false;
    const uint32_t y0 = uint32_t(i) * rps, rows = std::min(rps, h - y0);
    const tmsize_t need = lineSize * tmsize_t(rows);
    const bool ok = TIFFReadEncodedStrip(r->t, uint32_t(i), r->strip.get(), need) == need && r->errors == 0;
    if (ok)
      for (uint32_t y = 0; y < rows; ++y)
        storeRow(r->strip.get() + size_t(lineSize) * y, spp, layout, out, int(y0 + y));
    give(r);
    return ok;
  });
  tasks.start();
  for (size_t i = 0; i < strips; ++i)
    if (!tasks.take(i)) {
      tasks.abandon();
      return false;
    }
  return true;
}

// Strips of RGB or grey samples of 8 or 16 bits, or of 8-bit inks (cmyk set), contiguous
// or in planes, as stored.
int readDirect(const char* path, TIFF* t, Raster& out, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp,
               uint16_t photometric, uint16_t planar, const CmykToRgb* cmyk, const int& errors) {
  if (const int rc = out.allocate(w, h, bps)) return rc;
  RowLayout layout;
  layout.grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  layout.invert = photometric == PHOTOMETRIC_MINISWHITE;
  layout.cmyk = cmyk;
  const tmsize_t lineSize = TIFFScanlineSize(t);
  if (lineSize <= 0) return VL_IMAGEIO_DECODE_FAILED;
  std::vector<unsigned char> line(size_t(lineSize) + 16);
  if (planar == PLANARCONFIG_SEPARATE && cmyk) {
    // Plane by plane into the whole image's inks, each read top to bottom so compressed
    // strips decode once, then converted.
    std::vector<unsigned char> inks;
    try {
      inks.resize(size_t(w) * h * 4);
    } catch (const std::bad_alloc&) {
      return VL_IMAGEIO_OUT_OF_MEMORY;
    }
    for (uint16_t c = 0; c < 4; ++c)
      for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, line.data(), y, c) < 0) return VL_IMAGEIO_DECODE_FAILED;
        unsigned char* d = &inks[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x) d[x * 4 + c] = line[x];
      }
    for (uint32_t y = 0; y < h; ++y) storeRow(&inks[size_t(y) * w * 4], 4, layout, out, int(y));
  } else if (planar == PLANARCONFIG_SEPARATE && !layout.grey) {
    // Plane by plane, each read top to bottom so compressed strips decode once.
    for (uint16_t c = 0; c < 3; ++c)
      for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, line.data(), y, c) < 0) return VL_IMAGEIO_DECODE_FAILED;
        if (bps == 16) {
          const uint16_t* s = reinterpret_cast<const uint16_t*>(line.data());
          uint16_t* d = reinterpret_cast<uint16_t*>(out.row(int(y)));
          for (uint32_t x = 0; x < w; ++x) d[x * 3 + c] = s[x];
        } else {
          unsigned char* d = out.row(int(y));
          for (uint32_t x = 0; x < w; ++x) d[x * 3 + c] = line[x];
        }
      }
  } else {
    const int stride = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    uint32_t rps = h;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    rps = std::min(std::max(rps, 1u), h);
    if (rps < h && int64_t(lineSize) * rps <= kMaxSideBySideStrip && independentStrips(t))
      return readStripsSideBySide(path, out, h, rps, lineSize, stride, layout) && !errors
                 ? VL_IMAGEIO_OK
                 : VL_IMAGEIO_DECODE_FAILED;
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t, line.data(), y, 0) < 0) return VL_IMAGEIO_DECODE_FAILED;
      storeRow(line.data(), stride, layout, out, int(y));
    }
  }
  return errors ? VL_IMAGEIO_DECODE_FAILED : VL_IMAGEIO_OK;
}

// Tiles of 8-bit inks, contiguous or in planes, gathered into the whole image's inks and
// converted.
int readInkTiles(TIFF* t, Raster& out, uint32_t w, uint32_t h, uint16_t spp, uint16_t planar, const CmykToRgb& cmyk,
                 const int& errors) {
  uint32_t tw = 0, th = 0;
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
  const bool planes = planar == PLANARCONFIG_SEPARATE;
  const int64_t stride = planes ? 1 : spp;
  const tmsize_t tileSize = TIFFTileSize(t);
  // A tile beyond both the image and a few megabytes is no picture's: its size is damage.
  if (!tw || !th || tileSize < int64_t(tw) * th * stride ||
      tileSize > std::max(int64_t(w) * h * stride, kMaxSideBySideStrip))
    return VL_IMAGEIO_DECODE_FAILED;
  if (const int rc = out.allocate(w, h, 8)) return rc;
  std::vector<unsigned char> inks, tile;
  try {
    inks.resize(size_t(w) * h * 4);
    tile.resize(size_t(tileSize));
  } catch (const std::bad_alloc&) {
    return VL_IMAGEIO_OUT_OF_MEMORY;
  }
  for (uint16_t c = 0; c < (planes ? 4 : 1); ++c)
    for (uint32_t ty = 0; ty < h; ty += th)
      for (uint32_t tx = 0; tx < w; tx += tw) {
        if (TIFFReadTile(t, tile.data(), tx, ty, 0, c) < 0 || errors) return VL_IMAGEIO_DECODE_FAILED;
        for (uint32_t y = 0; y < std::min(th, h - ty); ++y) {
          const unsigned char* s = tile.data() + size_t(y) * tw * size_t(stride);
          unsigned char* d = &inks[(size_t(ty + y) * w + tx) * 4];
          for (uint32_t x = 0; x < std::min(tw, w - tx); ++x)
            if (planes) d[x * 4 + c] = s[x];
            else std::memcpy(d + x * 4, s + x * size_t(stride), 4);
        }
      }
  for (uint32_t y = 0; y < h; ++y) cmyk.convert(&inks[size_t(y) * w * 4], out.row(int(y)), int(w));
  return VL_IMAGEIO_OK;
}

}  // namespace

int loadTiff(const char* path, Raster& out) {
  quietHandlers();
  int errors = 0;
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> opts(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
  if (!opts) return VL_IMAGEIO_OUT_OF_MEMORY;
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), countError, &errors);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), ignoreWarning, nullptr);
  TiffCloser tc{TIFFOpenExt(path, "r", opts.get())};
  TIFF* t = tc.t;
  if (!t) return VL_IMAGEIO_DECODE_FAILED;
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) return VL_IMAGEIO_DECODE_FAILED;
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) return VL_IMAGEIO_UNSUPPORTED_SAMPLES;
  // The general reader cannot take them: named here instead of failing as damage.
  if (bps == 32) return VL_IMAGEIO_SAMPLES_32;
  if (bps > 16) return VL_IMAGEIO_UNSUPPORTED;
  // Beyond any picture's colours and extra channels: one scanline of them can take
  // gigabytes for an image of few pixels.
  if (spp > kMaxSamplesPerPixel) return VL_IMAGEIO_UNSUPPORTED;
  if (const int rc = checkSize(w, h)) return rc;

  uint32_t iccLen = 0;
  void* icc = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccLen, &icc) && icc && iccLen) {
    const unsigned char* p = static_cast<const unsigned char*>(icc);
    out.icc.assign(p, p + iccLen);
  }
  uint32_t xmpLen = 0;
  void* xmp = nullptr;
  if (TIFFGetField(t, TIFFTAG_XMLPACKET, &xmpLen, &xmp) && xmp && xmpLen) {
    const unsigned char* p = static_cast<const unsigned char*>(xmp);
    out.xmp.assign(p, p + xmpLen);
  }
  const char* description = nullptr;
  if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description) && description && *description)
    out.comment.assign(description, description + std::strlen(description));
  float resX = 0, resY = 0;
  uint16_t resUnit = RESUNIT_INCH;
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &resX) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &resY) && resX > 0 &&
      resY > 0 && std::isfinite(resX) && std::isfinite(resY)) {
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &resUnit);
    out.resolutionUnit = resUnit == RESUNIT_CENTIMETER ? VL_RESOLUTION_CENTIMETRE
                         : resUnit == RESUNIT_NONE     ? VL_RESOLUTION_ASPECT
                                                       : VL_RESOLUTION_INCH;
    out.xResolution = resX;
    out.yResolution = resY;
  }
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  const bool extra = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0;
  const bool greyFile = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  out.fileChannels = (greyFile ? 1 : 3) + (extra ? 1 : 0);
  uint16_t inkSet = INKSET_CMYK;
  TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkSet);
  const bool inks = photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && spp >= 4 && bps == 8;
  std::optional<CmykToRgb> cmyk;
  if (inks) cmyk.emplace(out.icc);
  if (photometric == PHOTOMETRIC_SEPARATED) out.icc.clear();
  const bool direct = !TIFFIsTiled(t) && (bps == 8 || bps == 16) &&
                      ((photometric == PHOTOMETRIC_RGB && spp >= 3) ||
                       ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && spp >= 1) ||
                       inks);
  const bool inkTiles = inks && TIFFIsTiled(t);
  errors = 0;  // what counts from here on is damage in the pixel data
  const int rc = direct     ? readDirect(path, t, out, w, h, bps, spp, photometric, planar, cmyk ? &*cmyk : nullptr, errors)
                 : inkTiles ? readInkTiles(t, out, w, h, spp, planar, *cmyk, errors)
                            : readRgba(t, out, w, h, errors);
  if (rc != VL_IMAGEIO_OK) return rc;
  // The RGBA reader turns the pixels upright itself; the others keep them as stored.
  out.exif = exifBlock(readTiffExif(t, direct || inkTiles));
  return VL_IMAGEIO_OK;
}

namespace {

// Deflated and uncompressed strips of about this many bytes of samples. Deflated: enough
// strips for every thread, each large enough that its own zlib stream costs nothing.
// Uncompressed: a file written in pieces of a megabyte takes half the time of one written
// a row at a time, a row being no whole number of pages.
constexpr int64_t kStripBytes = int64_t(1) << 20;
// zlib's level 4, as the PNG writer: a 24-megapixel photograph about three times as fast
// as the default level, the file some 7% larger.
constexpr int kDeflateLevel = 4;

// The rows [y0, y1) as the file stores them, one after the other, into `out` (resized).
void stripSamples(const RasterView& in, int y0, int y1, std::vector<unsigned char>& out) {
  const size_t rowBytes = size_t(in.width) * size_t(in.channels()) * size_t(in.bits / 8);
  out.resize(rowBytes * size_t(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    unsigned char* row = out.data() + rowBytes * size_t(y - y0);
    if (in.bits == 16) fileSamples16(in, y, reinterpret_cast<uint16_t*>(row));
    else fileSamples8(in, y, row);
  }
}

// The rows [y0, y1) as the file stores them, differenced by the horizontal predictor
// (each sample less the one a pixel before it, as 8- or 16-bit words), deflated into one
// zlib stream.
bool deflateStrip(const RasterView& in, int y0, int y1, std::vector<unsigned char>& out) {
  const size_t spp = size_t(in.channels()), samples = size_t(in.width) * spp;
  std::vector<unsigned char> raw;
  stripSamples(in, y0, y1, raw);
  for (int y = 0; y < y1 - y0; ++y) {
    if (in.bits == 8) {
      unsigned char* row = raw.data() + samples * size_t(y);
      for (size_t i = samples; i-- > spp;) row[i] = static_cast<unsigned char>(row[i] - row[i - spp]);
    } else {
      uint16_t* w = reinterpret_cast<uint16_t*>(raw.data()) + samples * size_t(y);
      for (size_t i = samples; i-- > spp;) w[i] = static_cast<uint16_t>(w[i] - w[i - spp]);
    }
  }
  z_stream z{};
  if (deflateInit(&z, kDeflateLevel) != Z_OK) return false;
  out.resize(size_t(deflateBound(&z, uLong(raw.size()))));
  z.next_in = raw.data();
  z.avail_in = uInt(raw.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Deflated strips compressed side by side and written in order (the strip layout follows
// the image's geometry alone, so the file is the same for any number of threads).
bool writeDeflatedStrips(TIFF* t, const RasterView& in, int rowsPerStrip) {
  const int strips = (in.height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<std::vector<unsigned char>> pieces(static_cast<size_t>(strips));
  OrderedTasks tasks(pieces.size(), [&](size_t i) {
    const int y0 = int(i) * rowsPerStrip;
    return deflateStrip(in, y0, std::min(in.height, y0 + rowsPerStrip), pieces[i]);
  });
  tasks.start();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!tasks.take(i) || TIFFWriteRawStrip(t, uint32_t(i), pieces[i].data(), tmsize_t(pieces[i].size())) < 0) {
      tasks.abandon();
      return false;
    }
    std::vector<unsigned char>().swap(pieces[i]);
  }
  return true;
}

// Strips one after the other, each encoded whole by the file's own codec (uncompressed
// ones written as they are).
bool writeStrips(TIFF* t, const RasterView& in, int rowsPerStrip) {
  std::vector<unsigned char> strip;
  for (int y0 = 0, i = 0; y0 < in.height; y0 += rowsPerStrip, ++i) {
    stripSamples(in, y0, std::min(in.height, y0 + rowsPerStrip), strip);
    if (TIFFWriteEncodedStrip(t, uint32_t(i), strip.data(), tmsize_t(strip.size())) < 0) return false;
  }
  return true;
}

}  // namespace

int saveTiff(int fd, const char* name, const RasterView& in) {
  quietHandlers();
  TIFF* t = TIFFFdOpen(fd, name, "w");
  if (!t) {
    ::close(fd);
    return VL_IMAGEIO_ENCODE_FAILED;
  }
  TiffCloser tc{t};
  const int spp = in.channels();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(in.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(in.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(in.bits == 16 ? 16 : 8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const ExifTags exif = in.meta ? parseExif(in.meta->exif, size_t(std::max(0, in.meta->exifSize))) : ExifTags{};
  setTiffExifMain(t, exif);
  if (in.hasResolution()) {
    const int unit = in.meta->resolutionUnit;
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(in.meta->xResolution));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(in.meta->yResolution));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(unit == VL_RESOLUTION_INCH         ? RESUNIT_INCH
                                                    : unit == VL_RESOLUTION_CENTIMETRE ? RESUNIT_CENTIMETER
                                                                                       : RESUNIT_NONE));
  }
  const int compression = in.options.tiffCompression;
  const size_t lineBytes = size_t(in.width) * size_t(spp) * size_t(in.bits / 8);
  int rowsPerStrip;
  if (compression == VL_TIFF_LZW) {
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    rowsPerStrip = int(TIFFDefaultStripSize(t, 0));
  } else {
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression == VL_TIFF_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    if (compression == VL_TIFF_DEFLATE) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    rowsPerStrip = int(std::clamp<int64_t>(kStripBytes / int64_t(lineBytes), 1, in.height));
  }
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
  if (in.icc && in.iccSize > 0) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(in.iccSize), in.icc);
  if (const ImageMetadata* m = in.meta) {
    if (m->xmp && m->xmpSize > 0) TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(m->xmpSize), m->xmp);
    if (m->comment && m->commentSize > 0) {
      const std::string text(reinterpret_cast<const char*>(m->comment), size_t(m->commentSize));
      TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, text.c_str());  // up to a NUL in it
    }
  }
  if (!(compression == VL_TIFF_DEFLATE ? writeDeflatedStrips(t, in, rowsPerStrip) : writeStrips(t, in, rowsPerStrip)))
    return VL_IMAGEIO_ENCODE_FAILED;
  if (!writeTiffExifDirectory(t, exif) || !TIFFFlush(t)) return VL_IMAGEIO_ENCODE_FAILED;
  if (::fsync(fd) != 0) return VL_IMAGEIO_ENCODE_FAILED;
  return VL_IMAGEIO_OK;
}

}  // namespace vlio
