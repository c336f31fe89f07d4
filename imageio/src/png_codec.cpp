// PNG reading with libpng: any colour type in, RGB 8 or 16 bits out, with the iCCP
// profile, EXIF (eXIf), XMP (iTXt "XML:com.adobe.xmp") and the comment (text "Comment").
// Writing is png_writer.cpp.
#include <png.h>

#include <cstring>
#include <vector>

#include "raster.h"
#include "vlimageio.h"

namespace vlio {
namespace {

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// State that outlives the setjmp frame, so a long jump skips no destructor.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The metadata libpng found so far (before the pixels, or up to the end).
void takeMetadata(png_structp png, png_infop info, Raster& out) {
  png_uint_32 exifSize = 0;
  png_bytep exif = nullptr;
  if (out.exif.empty() && png_get_eXIf_1(png, info, &exifSize, &exif) && exif && exifSize)
    out.exif.assign(exif, exif + exifSize);
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; ++i) {
    const png_textp t = &text[i];
    const size_t length = t->compression >= PNG_ITXT_COMPRESSION_NONE ? t->itxt_length : t->text_length;
    if (!t->key || !t->text) continue;
    if (out.xmp.empty() && std::strcmp(t->key, "XML:com.adobe.xmp") == 0)
      out.xmp.assign(t->text, t->text + length);
    else if (out.comment.empty() && std::strcmp(t->key, "Comment") == 0)
      out.comment.assign(t->text, t->text + length);
  }
}

// The chunks after the pixels (text may follow them). The pixels are whole by now, so a
// damaged or missing end loses only what it holds.
void readEnd(PngRead& s, Raster& out) {
  if (setjmp(png_jmpbuf(s.png))) return;
  png_read_end(s.png, s.info);
  takeMetadata(s.png, s.info, out);
}

int readPng(PngRead& s, std::FILE* f, Raster& out) {
  if (setjmp(png_jmpbuf(s.png))) return VL_IMAGEIO_DECODE_FAILED;
  png_init_io(s.png, f);
  png_read_info(s.png, s.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (const int rc = checkSize(w, h)) return rc;

  const bool transparent = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
  out.fileChannels = (colour & PNG_COLOR_MASK_COLOR) || colour == PNG_COLOR_TYPE_PALETTE ? (transparent ? 4 : 3)
                                                                                        : (transparent ? 2 : 1);
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(s.png, s.info, &resX, &resY, &unit) && resX && resY) {
    // Pixels a metre become pixels a centimetre.
    const bool metre = unit == PNG_RESOLUTION_METER;
    out.resolutionUnit = metre ? VL_RESOLUTION_CENTIMETRE : VL_RESOLUTION_ASPECT;
    out.xResolution = metre ? resX / 100.0 : resX;
    out.yResolution = metre ? resY / 100.0 : resY;
  }
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
  // A palette's transparency (tRNS) comes out as alpha: dropped as an alpha channel is.
  if (transparent) png_set_strip_alpha(s.png);
  const int bits = depth == 16 ? 16 : 8;
  if (bits == 16) png_set_swap(s.png);  // host order (little-endian)
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_channels(s.png, s.info) != 3) return VL_IMAGEIO_UNSUPPORTED;

  if (const int rc = out.allocate(w, h, bits)) return rc;
  s.rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = out.row(int(y));
  png_read_image(s.png, s.rows.data());

  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profileLen = 0;
  int compression = 0;
  if (png_get_iCCP(s.png, s.info, &name, &compression, &profile, &profileLen) && profile && profileLen)
    out.icc.assign(profile, profile + profileLen);
  takeMetadata(s.png, s.info, out);
  return VL_IMAGEIO_OK;
}

}  // namespace

int loadPng(std::FILE* f, Raster& out) {
  PngRead s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.info) return VL_IMAGEIO_OUT_OF_MEMORY;
  const int rc = readPng(s, f, out);
  if (rc == VL_IMAGEIO_OK) readEnd(s, out);
  return rc;
}

}  // namespace vlio
