// PNG reading with libpng: any colour type in, RGB 8 or 16 bits out, with the iCCP
// profile. Writing is png_writer.cpp.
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

int readPng(PngRead& s, std::FILE* f, Raster& out) {
  if (setjmp(png_jmpbuf(s.png))) return VL_IMAGEIO_DECODE_FAILED;
  png_init_io(s.png, f);
  png_read_info(s.png, s.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (const int rc = checkSize(w, h)) return rc;

  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
  if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s.png);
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
  return VL_IMAGEIO_OK;
}

}  // namespace

int loadPng(std::FILE* f, Raster& out) {
  PngRead s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.info) return VL_IMAGEIO_OUT_OF_MEMORY;
  return readPng(s, f, out);
}

}  // namespace vlio
