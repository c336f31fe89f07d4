// JPEG compression and decompression of an 8-bit RGB image, in memory.
#pragma once
#include <cstddef>
#include <cstdint>

// Compresses the width x height pixels of `rgb` (three interleaved bytes R, G, B a pixel,
// rows `rowBytes` apart) as a baseline JPEG stream into `buffer` (capacity `bufferSize`
// bytes) and decompresses the stream back into `rgb` in place. useYCbCr != 0 codes the
// pixels as YCbCr with chroma subsampling by `subsampling` (0 none, 1 halved across,
// any other value halved across and down); useYCbCr == 0 codes R, G and B as they are,
// every channel at full resolution. `quality` is the codec's 1..100 scale (values
// outside are clamped). Returns true when both directions succeeded; false when the codec
// failed (a stream larger than the buffer, a size the format cannot hold): `rgb` is then
// unchanged when compression failed, or holds whatever the failed decompression wrote.
// Each call has a codec state of its own: calls on different images may run in parallel.
bool jpegRoundTrip(uint8_t* rgb, int rowBytes, int width, int height, uint8_t* buffer, int bufferSize, int useYCbCr,
                   int subsampling, int quality);

// The same round trip with the rows streamed: `source(ctx, y)` gives row y to compress
// (3 x width bytes, read before the next call), `target(ctx, y)` the place for decoded
// row y and `done(ctx, y)` tells that it is there. The stream goes into `*stream`, a
// malloc'ed block of `*streamSize` bytes that grows (realloc) up to `capacity` bytes; a
// longer stream fails the compression. Returns the number of rows decoded: `height`
// after a full round trip, 0 when compression failed, fewer when decompression failed.
// `*outOfMemory` is set when the stream could not grow for want of memory.
struct JpegRowStream {
  const uint8_t* (*source)(void* ctx, int y);
  uint8_t* (*target)(void* ctx, int y);
  void (*done)(void* ctx, int y);
  void* ctx;
};
int jpegRoundTripRows(const JpegRowStream& rows, int width, int height, uint8_t** stream, std::size_t* streamSize,
                      std::size_t capacity, bool* outOfMemory, int useYCbCr, int subsampling, int quality);
