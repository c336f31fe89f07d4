/*
 * Sends RGB rows through libjpeg and back, entirely in memory. Both public functions build a
 * GrowingDestination and a set of row callbacks and hand them to roundTrip, which compresses the
 * whole image before it decodes the first row. The codec state is local to each call, and codec
 * errors come back by longjmp as a zero length or a short row count. The compressed block belongs
 * to the caller throughout, even when it is reallocated.
 */
#include "families/enhance/jpeg_round_trip.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// The codec reports errors through error_exit, which must not return: it jumps back to
// the set-up point of the direction that failed. Nothing with a destructor lives
// between the setjmp and the codec calls.
struct CodecError {
  // Must stay the first member: exitOnError casts the codec's pointer to mgr back to the whole
  // CodecError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void exitOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<CodecError*>(cinfo->err)->jump, 1); }
// Replaces libjpeg's default, which prints to stderr.
void quietMessage(j_common_ptr) {}

void useQuietErrors(CodecError& err) {
  // Fills the whole table with defaults, so the two overrides have to come after it.
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = exitOnError;
  err.mgr.output_message = quietMessage;
}

// Destination in a malloc'ed block that grows up to a capacity (fixed when the block
// is the caller's): a stream that does not fit is a codec failure.
struct GrowingDestination {
  // Must stay first, since the callbacks cast cinfo->dest back to this type.
  jpeg_destination_mgr mgr;
  // Points at the caller's own pointer, so a block moved by realloc is seen there and can still be
  // freed.
  uint8_t** block;
  std::size_t* size;
  std::size_t capacity;
  bool canGrow;
  bool outOfMemory;
  std::size_t written;
};

// Offers the whole block, including any growth left from an earlier run.
void destinationStart(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<GrowingDestination*>(cinfo->dest);
  d->mgr.next_output_byte = *d->block;
  d->mgr.free_in_buffer = *d->size;
}

// The codec calls this when the block is full, so all of *size counts as used. From 65536 bytes
// with a capacity of 100000, doubling is cut to 100000; the next call then fails. ERREXIT does not
// return, it jumps to the set-up point.
boolean destinationFull(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<GrowingDestination*>(cinfo->dest);
  const std::size_t used = *d->size;
  if (!d->canGrow || used >= d->capacity) ERREXIT(cinfo, JERR_BUFFER_SIZE);
  const std::size_t grown = used * 2 < d->capacity ? used * 2 : d->capacity;
  // When realloc fails the old block stays valid and *block still points to it, so the owner can
  // free it as usual.
  auto* bigger = static_cast<uint8_t*>(std::realloc(*d->block, grown));
  if (!bigger) {
    d->outOfMemory = true;
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  }
  *d->block = bigger;
  *d->size = grown;
  // The block may have moved, so writing resumes at the same offset in the new one.
  d->mgr.next_output_byte = bigger + used;
  d->mgr.free_in_buffer = grown - used;
  return TRUE;
}

void destinationEnd(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<GrowingDestination*>(cinfo->dest);
  d->written = *d->size - d->mgr.free_in_buffer;
}

// Compressed length, or 0 when the codec failed.
std::size_t compress(const JpegRowStream& rows, int width, int height, GrowingDestination& dest, int useYCbCr,
                     int subsampling, int quality) {
  jpeg_compress_struct cinfo;
  CodecError err;
  useQuietErrors(err);
  cinfo.err = &err.mgr;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  // The callbacks have to be in place before jpeg_start_compress, which calls the first of them.
  dest.mgr.init_destination = destinationStart;
  dest.mgr.empty_output_buffer = destinationFull;
  dest.mgr.term_destination = destinationEnd;
  dest.written = 0;
  cinfo.dest = &dest.mgr;

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (useYCbCr) {
    // Only the luma factors are set; the defaults leave chroma at 1 x 1, so luma at 2 x 1 means
    // chroma halved across, and 2 x 2 halved both ways.
    cinfo.comp_info[0].h_samp_factor = subsampling == 0 ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = subsampling == 0 || subsampling == 1 ? 1 : 2;
  } else {
    jpeg_set_colorspace(&cinfo, JCS_RGB);  // every channel at 1 x 1
  }
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows.source(rows.ctx, static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Flushes the remaining bytes and calls destinationEnd; dest.written is still 0 before this.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return dest.written;
}

// Rows decoded (all of them, or those before the failure).
int decompress(const JpegRowStream& rows, int width, int height, const uint8_t* stream, std::size_t length,
               int useYCbCr) {
  jpeg_decompress_struct cinfo;
  CodecError err;
  useQuietErrors(err);
  cinfo.err = &err.mgr;
  if (setjmp(err.jump)) {
    // The codec's row counter equals the rows already passed to done. An error in
    // jpeg_finish_decompress therefore still reports the full height.
    const int decoded = static_cast<int>(cinfo.output_scanline);
    jpeg_destroy_decompress(&cinfo);
    return decoded;
  }
  // Lets a failure while the decoder is being created read as zero rows.
  cinfo.output_scanline = 0;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, stream, static_cast<unsigned long>(length));
  // The target rows are sized for the expected width and three channels, so a stream that says
  // otherwise is refused before any row is written.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.num_components != 3 ||
      cinfo.image_width != static_cast<JDIMENSION>(width) || cinfo.image_height != static_cast<JDIMENSION>(height)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  // Takes the coding from the caller instead of the codec's guess. It must follow the header read,
  // which sets this field, and precede jpeg_start_decompress, which uses it.
  cinfo.jpeg_color_space = useYCbCr ? JCS_YCbCr : JCS_RGB;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = rows.target(rows.ctx, y);
    jpeg_read_scanlines(&cinfo, &row, 1);
    // Called before the next target is requested, so one row buffer can serve for every row.
    rows.done(rows.ctx, y);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return height;
}

int roundTrip(const JpegRowStream& rows, int width, int height, GrowingDestination& dest, int useYCbCr,
              int subsampling, int quality) {
  // A block of size 0 could never grow by doubling.
  if (width <= 0 || height <= 0 || !*dest.block || *dest.size == 0) return 0;
  const std::size_t length = compress(rows, width, height, dest, useYCbCr, subsampling, quality);
  return length > 0 ? decompress(rows, width, height, *dest.block, length, useYCbCr) : 0;
}

// Rows of an image held in place.
struct InPlaceRows {
  uint8_t* rgb;
  int rowBytes;
  static uint8_t* row(void* ctx, int y) {
    auto* r = static_cast<InPlaceRows*>(ctx);
    return r->rgb + static_cast<std::ptrdiff_t>(y) * r->rowBytes;
  }
  static const uint8_t* source(void* ctx, int y) { return row(ctx, y); }
  static void done(void*, int) {}
};

}  // namespace

bool jpegRoundTrip(uint8_t* rgb, int rowBytes, int width, int height, uint8_t* buffer, int bufferSize, int useYCbCr,
                   int subsampling, int quality) {
  if (!rgb || !buffer || bufferSize <= 0 || rowBytes < 3 * width) return false;
  InPlaceRows image{rgb, rowBytes};
  const JpegRowStream rows{InPlaceRows::source, InPlaceRows::row, InPlaceRows::done, &image};
  std::size_t size = static_cast<std::size_t>(bufferSize);
  GrowingDestination dest{};
  dest.block = &buffer;
  dest.size = &size;
  dest.capacity = size;
  // Keeps realloc away from the caller's buffer, which need not come from malloc.
  dest.canGrow = false;
  // An empty image makes roundTrip return 0, which would match a height of 0 and pass for success
  // without the first test.
  return height > 0 && roundTrip(rows, width, height, dest, useYCbCr, subsampling, quality) == height;
}

// A block grown here stays with the caller at its new size and can be passed to the next call. The
// memory flag is rewritten on each call, so it never carries over.
int jpegRoundTripRows(const JpegRowStream& rows, int width, int height, uint8_t** stream, std::size_t* streamSize,
                      std::size_t capacity, bool* outOfMemory, int useYCbCr, int subsampling, int quality) {
  GrowingDestination dest{};
  dest.block = stream;
  dest.size = streamSize;
  dest.capacity = capacity;
  dest.canGrow = true;
  const int decoded = roundTrip(rows, width, height, dest, useYCbCr, subsampling, quality);
  *outOfMemory = dest.outOfMemory;
  return decoded;
}
