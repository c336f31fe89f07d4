// JPEG reading and writing with libjpeg-turbo: grey, colour, CMYK or YCCK in, RGB 8 bits
// out, the ICC profile (APP2 markers), EXIF and XMP (APP1) and the comment (COM) kept
// both ways. CMYK comes to RGB through its ICC profile when it has one (cmyk_to_rgb.h).
// 16-bit records are written as 8 bits.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "cmyk_to_rgb.h"
#include "raster.h"
#include "vlimageio.h"

namespace vlio {
namespace {

const char kExifHead[] = "Exif\0";  // with the string's own NUL: "Exif\0\0"
const size_t kExifHeadSize = 6;
const char kXmpHead[] = "http://ns.adobe.com/xap/1.0/";  // followed by a NUL
const size_t kXmpHeadSize = sizeof kXmpHead;
const size_t kMarkerMax = 65533;  // data bytes of one marker

bool startsWith(const jpeg_saved_marker_ptr m, const char* head, size_t size) {
  return m->data_length >= size && std::memcmp(m->data, head, size) == 0;
}

// EXIF, XMP and the comment from the markers the reader kept (the first of each).
void takeMetadata(const jpeg_decompress_struct& cinfo, Raster& out) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && out.exif.empty() && startsWith(m, kExifHead, kExifHeadSize)) {
      out.exif.assign(m->data + kExifHeadSize, m->data + m->data_length);
    } else if (m->marker == JPEG_APP0 + 1 && out.xmp.empty() && startsWith(m, kXmpHead, kXmpHeadSize)) {
      out.xmp.assign(m->data + kXmpHeadSize, m->data + m->data_length);
    } else if (m->marker == JPEG_COM && out.comment.empty()) {
      out.comment.assign(m->data, m->data + m->data_length);
    }
  }
}

// One marker of head and data, when it fits in a marker.
void writeBlock(jpeg_compress_struct& cinfo, int marker, const char* head, size_t headSize, const unsigned char* data,
                size_t size) {
  if (!data || size == 0 || headSize + size > kMarkerMax) return;
  jpeg_write_m_header(&cinfo, marker, unsigned(headSize + size));
  for (size_t i = 0; i < headSize; ++i) jpeg_write_m_byte(&cinfo, static_cast<unsigned char>(head[i]));
  for (size_t i = 0; i < size; ++i) jpeg_write_m_byte(&cinfo, data[i]);
}

// The luminance quantisation table of the JPEG standard (Annex K), in natural order: the
// one libjpeg and most encoders scale by the quality.
const int kStdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Whether every component names one of the decoder's four quantisation tables. The
// library checks the numbers only as it starts decoding (a table may still be defined
// after the header, before the component's first scan); the quality estimate below looks
// one up straight after the header.
bool quantTableNumbersValid(const jpeg_decompress_struct& cinfo) {
  for (int c = 0; c < cinfo.num_components; ++c)
    if (cinfo.comp_info[c].quant_tbl_no < 0 || cinfo.comp_info[c].quant_tbl_no >= NUM_QUANT_TBLS) return false;
  return true;
}

// The quality whose scaled standard table comes nearest to the file's luminance table
// (exact for files libjpeg wrote); 0 while the table is not yet defined. For a header
// that passed quantTableNumbersValid.
int estimateQuality(const jpeg_decompress_struct& cinfo) {
  const JQUANT_TBL* t = cinfo.quant_tbl_ptrs[cinfo.comp_info[0].quant_tbl_no];
  if (!t) return 0;
  int best = 0;
  long bestError = -1;
  for (int q = 1; q <= 100; ++q) {
    const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
    long error = 0;
    for (int i = 0; i < 64; ++i) {
      const long v = std::clamp<long>((kStdLuminance[i] * scale + 50) / 100, 1, 255);
      error += std::labs(v - long(t->quantval[i]));
    }
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = q;
    }
  }
  return best;
}

// The luma's sampling factors as a VL_JPEG_ value, when both chroma components are
// sampled 1 x 1; 0 otherwise.
int subsamplingOf(const jpeg_decompress_struct& cinfo) {
  if (cinfo.num_components != 3) return 0;
  const jpeg_component_info* c = cinfo.comp_info;
  if (c[1].h_samp_factor != 1 || c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 || c[2].v_samp_factor != 1)
    return 0;
  return c[0].h_samp_factor * 16 + c[0].v_samp_factor;
}

// The JFIF density as the module's resolution. Square pixels without a unit (1:1, what
// encoders write when they know nothing) say nothing.
void takeDensity(const jpeg_decompress_struct& cinfo, Raster& out) {
  if (!cinfo.saw_JFIF_marker || cinfo.X_density == 0 || cinfo.Y_density == 0 || cinfo.density_unit > 2) return;
  if (cinfo.density_unit == 0 && cinfo.X_density == cinfo.Y_density) return;
  out.resolutionUnit = cinfo.density_unit == 1   ? VL_RESOLUTION_INCH
                       : cinfo.density_unit == 2 ? VL_RESOLUTION_CENTIMETRE
                                                 : VL_RESOLUTION_ASPECT;
  out.xResolution = cinfo.X_density;
  out.yResolution = cinfo.Y_density;
}

// The resolution as a JFIF density (whole numbers up to 65535): per centimetre when that
// is whole, else per inch (a PNG's 2835 pixels a metre is 28.35 a centimetre: 72 an inch).
void setDensity(jpeg_compress_struct& cinfo, const RasterView& in) {
  if (!in.hasResolution()) return;
  double x = in.meta->xResolution, y = in.meta->yResolution;
  int unit = in.meta->resolutionUnit == VL_RESOLUTION_INCH ? 1 : in.meta->resolutionUnit == VL_RESOLUTION_ASPECT ? 0 : 2;
  if (unit == 2 && (std::fabs(x - std::round(x)) > 1e-6 || std::fabs(y - std::round(y)) > 1e-6)) {
    unit = 1;
    x *= 2.54;
    y *= 2.54;
  }
  cinfo.density_unit = UINT8(unit);
  cinfo.X_density = UINT16(std::clamp(std::lround(x), 1L, 65535L));
  cinfo.Y_density = UINT16(std::clamp(std::lround(y), 1L, 65535L));
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// Warnings are quiet, except those of a file that ends early or whose coded data is
// damaged: decoding stops there, instead of making up the rest of the image.
void jpegMessage(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE))
    jpegErrorExit(cinfo);
}

void installErrors(JpegError& e) {
  jpeg_std_error(&e.mgr);
  e.mgr.error_exit = jpegErrorExit;
  e.mgr.emit_message = jpegMessage;
}

// No encoder writes more scans than this (a progressive file has about ten); a file that
// repeats scans to make the reader work for minutes is refused once it passes the bound.
constexpr int kMaxScans = 500;

struct ScanLimit {
  jpeg_progress_mgr mgr{};
  bool exceeded = false;
};

// Called by the library as it reads (between scans too).
void countScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  reinterpret_cast<ScanLimit*>(cinfo->progress)->exceeded = true;
  jpegErrorExit(cinfo);
}

struct JpegRead {
  JpegError err{};
  ScanLimit scans;
  jpeg_decompress_struct cinfo{};
  JOCTET* icc = nullptr;
  std::optional<CmykToRgb> cmyk;
  std::vector<JSAMPLE> cmykRow;
  ~JpegRead() {
    std::free(icc);
    jpeg_destroy_decompress(&cinfo);
  }
};

int readJpeg(JpegRead& s, std::FILE* f, Raster& out) {
  if (setjmp(s.err.jump)) return s.scans.exceeded ? VL_IMAGEIO_TOO_MANY_SCANS : VL_IMAGEIO_DECODE_FAILED;
  jpeg_create_decompress(&s.cinfo);
  s.scans.mgr.progress_monitor = countScans;
  s.cinfo.progress = &s.scans.mgr;
  jpeg_stdio_src(&s.cinfo, f);
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&s.cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(&s.cinfo, TRUE);
  if (!quantTableNumbersValid(s.cinfo)) return VL_IMAGEIO_DECODE_FAILED;
  takeMetadata(s.cinfo, out);
  takeDensity(s.cinfo, out);
  out.fileChannels = s.cinfo.num_components == 1 ? 1 : 3;
  out.jpegQuality = estimateQuality(s.cinfo);
  out.jpegSubsampling = subsamplingOf(s.cinfo);
  if (const int rc = checkSize(s.cinfo.image_width, s.cinfo.image_height)) return rc;
  unsigned int iccLen = 0;
  if (jpeg_read_icc_profile(&s.cinfo, &s.icc, &iccLen) && s.icc && iccLen) out.icc.assign(s.icc, s.icc + iccLen);
  // CMYK and YCCK are decoded to CMYK (the library turns YCCK into it) and converted here.
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // The pixel memory is taken (and the caller asked) before the start, which reads every
  // scan of a progressive file.
  jpeg_calc_output_dimensions(&s.cinfo);
  if (s.cinfo.output_components != (cmyk ? 4 : 3)) return VL_IMAGEIO_UNSUPPORTED;
  if (const int rc = out.allocate(s.cinfo.output_width, s.cinfo.output_height, 8)) return rc;
  // The profile describes the file's CMYK, not the RGB made from it (sRGB through the
  // profile, or the device formula's): the pixels go without it. An Adobe marker (which
  // every YCCK file has) says the inks are stored inverted, 255 for none, as the common
  // encoders write them.
  const bool inverted = cmyk && s.cinfo.saw_Adobe_marker;
  if (cmyk) {
    s.cmyk.emplace(out.icc);
    std::vector<unsigned char>().swap(out.icc);
    s.cmykRow.resize(size_t(s.cinfo.output_width) * 4);
  }
  jpeg_start_decompress(&s.cinfo);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    const int y = int(s.cinfo.output_scanline);
    JSAMPROW row = cmyk ? s.cmykRow.data() : out.row(y);
    jpeg_read_scanlines(&s.cinfo, &row, 1);
    if (!cmyk) continue;
    if (inverted)
      for (JSAMPLE& v : s.cmykRow) v = JSAMPLE(255 - v);
    s.cmyk->convert(s.cmykRow.data(), out.row(y), int(s.cinfo.output_width));
  }
  jpeg_finish_decompress(&s.cinfo);
  return VL_IMAGEIO_OK;
}

struct JpegWrite {
  JpegError err{};
  jpeg_compress_struct cinfo{};
  std::vector<JSAMPLE> row8;
  ~JpegWrite() { jpeg_destroy_compress(&cinfo); }
};

int writeJpeg(JpegWrite& s, std::FILE* f, const RasterView& in) {
  if (setjmp(s.err.jump)) return VL_IMAGEIO_ENCODE_FAILED;
  jpeg_create_compress(&s.cinfo);
  jpeg_stdio_dest(&s.cinfo, f);
  s.cinfo.image_width = JDIMENSION(in.width);
  s.cinfo.image_height = JDIMENSION(in.height);
  const int channels = in.channels();
  s.cinfo.input_components = channels;
  s.cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, in.options.jpegQuality > 0 ? in.options.jpegQuality : 95, TRUE);
  const int sampling = in.options.jpegSubsampling ? in.options.jpegSubsampling : VL_JPEG_444;
  for (int c = 0; c < channels; ++c)
    s.cinfo.comp_info[c].h_samp_factor = s.cinfo.comp_info[c].v_samp_factor = 1;
  if (channels == 3) {
    s.cinfo.comp_info[0].h_samp_factor = sampling >> 4;
    s.cinfo.comp_info[0].v_samp_factor = sampling & 15;
  }
  setDensity(s.cinfo, in);
  jpeg_start_compress(&s.cinfo, TRUE);
  if (const ImageMetadata* m = in.meta) {
    writeBlock(s.cinfo, JPEG_APP0 + 1, kExifHead, kExifHeadSize, m->exif, size_t(m->exifSize));
    writeBlock(s.cinfo, JPEG_APP0 + 1, kXmpHead, kXmpHeadSize, m->xmp, size_t(m->xmpSize));
  }
  if (in.icc && in.iccSize > 0) jpeg_write_icc_profile(&s.cinfo, in.icc, unsigned(in.iccSize));
  if (in.meta) writeBlock(s.cinfo, JPEG_COM, "", 0, in.meta->comment, size_t(in.meta->commentSize));
  const bool convert = in.bits == 16 || channels == 1;
  if (convert) s.row8.resize(size_t(in.width) * size_t(channels));
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    const int y = int(s.cinfo.next_scanline);
    JSAMPROW row;
    if (convert) {
      fileSamples8(in, y, s.row8.data());
      row = s.row8.data();
    } else {
      row = const_cast<JSAMPROW>(in.row(y));
    }
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return VL_IMAGEIO_OK;
}

}  // namespace

int loadJpeg(std::FILE* f, Raster& out) {
  JpegRead s;
  installErrors(s.err);
  s.cinfo.err = &s.err.mgr;
  return readJpeg(s, f, out);
}

int saveJpeg(std::FILE* f, const RasterView& in) {
  JpegWrite s;
  installErrors(s.err);
  s.cinfo.err = &s.err.mgr;
  return writeJpeg(s, f, in);
}

}  // namespace vlio
