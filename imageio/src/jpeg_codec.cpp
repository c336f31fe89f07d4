// JPEG reading and writing with libjpeg-turbo: grey or colour in, RGB 8 bits out, the
// ICC profile (APP2 markers), EXIF and XMP (APP1) and the comment (COM) kept both ways.
// 16-bit records are written as 8 bits.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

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
  takeMetadata(s.cinfo, out);
  if (const int rc = checkSize(s.cinfo.image_width, s.cinfo.image_height)) return rc;
  if (s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK) return VL_IMAGEIO_UNSUPPORTED;
  unsigned int iccLen = 0;
  if (jpeg_read_icc_profile(&s.cinfo, &s.icc, &iccLen) && s.icc && iccLen) out.icc.assign(s.icc, s.icc + iccLen);
  s.cinfo.out_color_space = JCS_RGB;
  // The pixel memory is taken (and the caller asked) before the start, which reads every
  // scan of a progressive file.
  jpeg_calc_output_dimensions(&s.cinfo);
  if (s.cinfo.output_components != 3) return VL_IMAGEIO_UNSUPPORTED;
  if (const int rc = out.allocate(s.cinfo.output_width, s.cinfo.output_height, 8)) return rc;
  jpeg_start_decompress(&s.cinfo);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW row = out.row(int(s.cinfo.output_scanline));
    jpeg_read_scanlines(&s.cinfo, &row, 1);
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
  s.cinfo.input_components = 3;
  s.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, 95, TRUE);
  for (int c = 0; c < 3; ++c) s.cinfo.comp_info[c].h_samp_factor = s.cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&s.cinfo, TRUE);
  if (const ImageMetadata* m = in.meta) {
    writeBlock(s.cinfo, JPEG_APP0 + 1, kExifHead, kExifHeadSize, m->exif, size_t(m->exifSize));
    writeBlock(s.cinfo, JPEG_APP0 + 1, kXmpHead, kXmpHeadSize, m->xmp, size_t(m->xmpSize));
  }
  if (in.icc && in.iccSize > 0) jpeg_write_icc_profile(&s.cinfo, in.icc, unsigned(in.iccSize));
  if (in.meta) writeBlock(s.cinfo, JPEG_COM, "", 0, in.meta->comment, size_t(in.meta->commentSize));
  if (in.bits == 16) s.row8.resize(size_t(in.width) * 3);
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    const int y = int(s.cinfo.next_scanline);
    JSAMPROW row;
    if (in.bits == 16) {
      const uint16_t* src = reinterpret_cast<const uint16_t*>(in.row(y));
      for (size_t i = 0; i < s.row8.size(); ++i) s.row8[i] = in.sample8(src[i]);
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
