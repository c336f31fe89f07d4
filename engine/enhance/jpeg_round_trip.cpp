/*
 * Compresses an RGB image to JPEG in the caller's buffer and decodes it back over the same pixels,
 * which leaves the codec's loss in the image. The two halves share only that buffer and the stream
 * length the destination counted. Each half has its own codec object and turns a codec error into
 * a plain failure result. Both need the same useYCbCr, or the channels would be misread.
 */
#include "enhance/jpeg_round_trip.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// The codec reports errors through error_exit, which must not return: it jumps back to
// the set-up point of the direction that failed. Nothing with a destructor lives
// between the setjmp and the codec calls.
struct CodecError {
  // Must stay the first member: cinfo->err points here, and exitOnError casts that pointer back to
  // the whole CodecError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void exitOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<CodecError*>(cinfo->err)->jump, 1); }
void quietMessage(j_common_ptr) {}

// Destination of a fixed capacity: a stream that does not fit is a codec failure.
struct FixedDestination {
  // First member for the same reason: destinationEnd casts cinfo->dest back to FixedDestination.
  jpeg_destination_mgr mgr;
  std::size_t written;
};

void destinationStart(j_compress_ptr) {}
boolean destinationFull(j_compress_ptr cinfo) {
  ERREXIT(cinfo, JERR_BUFFER_SIZE);
  return FALSE;
}
// Called by jpeg_finish_compress. Until then written holds the capacity: 1000 bytes with 300 still
// free become 700.
void destinationEnd(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FixedDestination*>(cinfo->dest);
  dest->written -= dest->mgr.free_in_buffer;
}

void useQuietErrors(CodecError& err) {
  // Fills in every handler, so the two replacements must come after it.
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = exitOnError;
  err.mgr.output_message = quietMessage;
}

// Compressed length, or 0 when the codec failed.
std::size_t compress(uint8_t* rgb, int rowBytes, int width, int height, uint8_t* buffer, int bufferSize,
                     int useYCbCr, int subsampling, int quality) {
  jpeg_compress_struct cinfo;
  CodecError err;
  FixedDestination dest;
  useQuietErrors(err);
  cinfo.err = &err.mgr;
  // Set before the codec object is created, because creation can already raise an error.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  dest.mgr.next_output_byte = buffer;
  dest.mgr.free_in_buffer = static_cast<std::size_t>(bufferSize);
  dest.mgr.init_destination = destinationStart;
  dest.mgr.empty_output_buffer = destinationFull;
  dest.mgr.term_destination = destinationEnd;
  dest.written = static_cast<std::size_t>(bufferSize);
  cinfo.dest = &dest.mgr;

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (useYCbCr) {
    // Only the first component's factors change; chroma keeps the default 1 x 1. Subsampling 0
    // gives 1 x 1 (4:4:4), 1 gives 2 x 1 (4:2:2), other values 2 x 2 (4:2:0).
    cinfo.comp_info[0].h_samp_factor = subsampling == 0 ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = subsampling == 0 || subsampling == 1 ? 1 : 2;
  } else {
    jpeg_set_colorspace(&cinfo, JCS_RGB);  // every channel at 1 x 1
  }
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb + static_cast<std::ptrdiff_t>(cinfo.next_scanline) * rowBytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return dest.written;
}

bool decompress(uint8_t* rgb, int rowBytes, int width, int height, const uint8_t* stream, std::size_t length,
                int useYCbCr) {
  jpeg_decompress_struct cinfo;
  CodecError err;
  useQuietErrors(err);
  cinfo.err = &err.mgr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, stream, static_cast<unsigned long>(length));
  // The size check bounds the loop below, which writes width pixels into each of height rows of
  // rgb.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.num_components != 3 ||
      cinfo.image_width != static_cast<JDIMENSION>(width) || cinfo.image_height != static_cast<JDIMENSION>(height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Replaces the colour space guessed from the header, so it must sit between reading the header
  // and starting the decoder.
  cinfo.jpeg_color_space = useYCbCr ? JCS_YCbCr : JCS_RGB;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb + static_cast<std::ptrdiff_t>(cinfo.output_scanline) * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool jpegRoundTrip(uint8_t* rgb, int rowBytes, int width, int height, uint8_t* buffer, int bufferSize, int useYCbCr,
                   int subsampling, int quality) {
  if (!rgb || !buffer || width <= 0 || height <= 0 || bufferSize <= 0 || rowBytes < 3 * width) return false;
  const std::size_t length = compress(rgb, rowBytes, width, height, buffer, bufferSize, useYCbCr, subsampling, quality);
  // A failed compress leaves rgb as it was; a failure while decoding can leave its first rows
  // already overwritten.
  return length > 0 && decompress(rgb, rowBytes, width, height, buffer, length, useYCbCr);
}
